// A render lane's shared state as other threads see it: its name and index, the id of its lane
// object, its first-in-first-out queue of tasks and the counters statistics read. Every party
// (the context, the lane object, the lane thread, jobs) reaches it through a LaneHandle; two
// handles are the same lane when they share one record. ContextLanes is the part of a render
// context that its jobs keep: the context's lane handles (gone once the context is disposed) and
// its render error counter, with the submission of a lane task and the rule that chooses its lane.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "gdx/plain_types.h"

namespace qj {

class LaneTask;

// A snapshot of one lane's counters. A plain value: any thread.
struct LaneCounters {
  std::uint64_t pending = 0;  // tasks queued plus the one running
  std::uint64_t busy_usec = 0;
  std::uint64_t sync_wait_peak_usec = 0;
  std::uint64_t owned_rids = 0;
  std::uint64_t cached_pipelines = 0;
};

struct LaneShared;

// RIDs of a freeing whose kind the caller knows: each is freed only while the device still
// reports it valid, so that one a script freed itself is not freed again.
struct KnownRids {
  std::vector<gdx::Rid> uniform_sets;
  std::vector<gdx::Rid> textures;
};

// A shared reference to one lane's state. Copies may be made and used on any thread; each
// operation takes the lane's mutex briefly (a leaf lock, never held while anything is called).
class LaneHandle {
 public:
  LaneHandle() = default;
  // A new lane: open, empty, counters at zero, no lane object yet.
  static LaneHandle make(std::string name, std::uint64_t index);

  explicit operator bool() const { return shared_ != nullptr; }
  // Identity: the same record, not equal fields.
  bool operator==(const LaneHandle &other) const { return shared_ == other.shared_; }

  const std::string &name() const;
  std::uint64_t index() const;
  // The JobRenderLane object's instance id; 0 until it exists.
  std::uint64_t lane_object() const;
  void set_lane_object(std::uint64_t id) const;

  // Queues the task and wakes the lane thread; a closed lane hands the task back untouched.
  std::optional<LaneTask> submit(LaneTask task) const;
  // Lane thread only: the oldest task, waiting while the queue is open and empty; none once the
  // queue is closed and drained.
  std::optional<LaneTask> next_task() const;
  // Lane thread only, after each task: its time, the task's device-wait peak and the lane's
  // resource sizes.
  void finish_task(std::uint64_t sync_wait_peak_usec, std::uint64_t owned_rids,
                   std::uint64_t cached_pipelines) const;
  LaneCounters read_counters(bool take_peak) const;
  // From now on the lane refuses tasks; the ones queued still run. Idempotent.
  void close() const;
  bool is_closed() const;
  // Queued tasks plus the one running.
  std::uint64_t pending_count() const;
  // The pending count of an open lane; none for a closed one (lane choice skips those).
  std::optional<std::uint64_t> open_load() const;
  // The resource counters go to zero once the lane's device is gone.
  void clear_resource_counters() const;
  // Queues one task that frees the RIDs on the lane's own device; nothing for an empty list,
  // and nothing is freed when the lane is closed. Never waits.
  void free_rids_async(std::vector<gdx::Rid> rids, KnownRids known = {}) const;

 private:
  explicit LaneHandle(std::shared_ptr<LaneShared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<LaneShared> shared_;
};

// A one-shot function that runs on a lane thread with that lane's handle. It owns what it
// captured; dropped unrun (or after it threw), it releases that on the dropping thread. Any
// thread may move it; it runs at most once.
class LaneTask {
 public:
  LaneTask() = default;
  template <class F>
  explicit LaneTask(F fn) : body_(std::make_unique<Body<F>>(std::move(fn))) {}

  explicit operator bool() const { return body_ != nullptr; }
  // Runs the function once and releases it, also when it throws (the exception propagates).
  void run(const LaneHandle &lane) && {
    std::unique_ptr<BodyBase> body = std::move(body_);
    if (body) body->run(lane);
  }

 private:
  struct BodyBase {
    virtual ~BodyBase() = default;
    virtual void run(const LaneHandle &lane) = 0;
  };
  template <class F>
  struct Body final : BodyBase {
    explicit Body(F f) : fn(std::move(f)) {}
    void run(const LaneHandle &lane) override { fn(lane); }
    F fn;
  };
  std::unique_ptr<BodyBase> body_;
};

// The part of a lane under its mutex.
struct LaneQueue {
  std::deque<LaneTask> tasks;
  std::optional<std::chrono::steady_clock::time_point> running_since;
  std::uint64_t busy_usec = 0;
  std::uint64_t sync_wait_peak_usec = 0;
  std::uint64_t owned_rids = 0;
  std::uint64_t cached_pipelines = 0;
  bool closed = false;
};

struct LaneShared {
  LaneShared(std::string lane_name, std::uint64_t lane_index)
      : name(std::move(lane_name)), index(lane_index) {}

  const std::string name;  // "Compute lane {context}/{index}"
  const std::uint64_t index;
  std::atomic<std::uint64_t> lane_object{0};
  std::mutex mutex;  // guards queue; a leaf lock
  LaneQueue queue;
  std::condition_variable ready;
};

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

// The lanes of one render context, shared by the context and the jobs that linked it, and its
// render error count. Any thread. Lock order: the lanes mutex, then (inside it, one at a time)
// each lane's mutex.
class ContextLanes {
 public:
  explicit ContextLanes(std::vector<LaneHandle> lanes) : lanes_(std::move(lanes)) {}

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
