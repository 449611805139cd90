/*
 * Routes a task to a lane of the context, or hands it back with a reason. submit asks pick for a
 * lane and tries again if that lane closes in between. One mutex guards the list in submit,
 * take_lanes and is_disposed, so a list is never taken away in the middle of a submission.
 */
#include "render/context_shared.h"

namespace qj {

std::optional<LaneHandle> LaneSelection::pick(std::span<const LaneHandle> lanes,
                                              std::span<const std::optional<LaneHandle>> preferred) {
  for (const std::optional<LaneHandle> &wanted : preferred) {
    // Skips both an absent preference and a handle that refers to no lane.
    if (!wanted || !*wanted) continue;
    for (const LaneHandle &lane : lanes) {
      if (lane == *wanted && !lane.is_closed()) return lane;
    }
  }
  std::optional<LaneHandle> best;
  std::uint64_t best_load = 0;
  for (const LaneHandle &lane : lanes) {
    const std::optional<std::uint64_t> load = lane.open_load();
    if (!load) continue;
    // Strictly less keeps the first of equals: open loads of 3, 1, 1 pick index 1.
    if (!best || *load < best_load) {
      best = lane;
      best_load = *load;
    }
  }
  return best;
}

std::optional<SubmitRefusal> ContextShared::submit(LaneTask task,
                                                   std::span<const std::optional<LaneHandle>> preferred) {
  std::lock_guard lock(mutex_);
  if (!lanes_ || lanes_->empty()) return SubmitRefusal{SubmitRefusal::Reason::Disposed, std::move(task)};
  // A lane may close between its choice and the append; it is then skipped on the next round,
  // so this ends after at most one round per lane.
  for (std::size_t round = 0; round <= lanes_->size(); ++round) {
    const std::optional<LaneHandle> lane = LaneSelection::pick(*lanes_, preferred);
    if (!lane) break;
    std::optional<LaneTask> back = lane->submit(std::move(task));
    if (!back) return std::nullopt;
    // The task was moved into the attempt, so it has to be put back before the next round or the
    // refusal uses it.
    task = std::move(*back);
  }
  return SubmitRefusal{SubmitRefusal::Reason::Closed, std::move(task)};
}

std::optional<std::vector<LaneHandle>> ContextShared::take_lanes() {
  std::lock_guard lock(mutex_);
  return std::exchange(lanes_, std::nullopt);
}

bool ContextShared::is_disposed() const {
  std::lock_guard lock(mutex_);
  return !lanes_.has_value();
}

}  // namespace qj
