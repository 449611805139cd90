// The part of a render context that its jobs keep: the lane list (gone once the context is
// disposed) and the render error counter, with the submission of a lane task and the rule that
// chooses its lane.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "render/lane_handle.h"

namespace qj {

// Why a submission gave its task back, with the task.
struct SubmitRefusal {
  enum class Reason {
    Disposed,  // the context has no lanes to offer
    Closed,    // every lane of the context is closed
  };
  Reason reason;
  LaneTask task;
};

// Chooses a lane for a task. Any thread; reads each lane's load under that lane's own mutex,
// one lane at a time.
class LaneSelection {
 public:
  // The first preferred lane that is one of lanes and still open; else the least loaded open
  // lane, ties going to the lowest index; none when lanes is empty or every lane is closed.
  // Closed lanes are skipped throughout: a closed lane never takes a task, so choosing it would
  // turn every job that prefers it (or finds it idle) into a refusal.
  static std::optional<LaneHandle> pick(std::span<const LaneHandle> lanes,
                                        std::span<const std::optional<LaneHandle>> preferred);
};

// Any thread. Lock order: the lanes mutex, then (inside it, one at a time) each lane's mutex.
class ContextShared {
 public:
  explicit ContextShared(std::vector<LaneHandle> lanes) : lanes_(std::move(lanes)) {}

  // Hands the task to a lane of this context, preferring the given lanes in order; a refusal
  // gives the task back.
  std::optional<SubmitRefusal> submit(LaneTask task, std::span<const std::optional<LaneHandle>> preferred);
  // Takes the lane list away; every later submission is refused as disposed. The handles come
  // back for the caller to release after the lock.
  std::optional<std::vector<LaneHandle>> take_lanes();
  bool is_disposed() const;

  std::atomic<std::uint64_t> errors{0};

 private:
  mutable std::mutex mutex_;  // guards lanes_
  std::optional<std::vector<LaneHandle>> lanes_;
};

}  // namespace qj
