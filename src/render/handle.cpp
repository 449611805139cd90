// Lane handles and their task queues, and the submission of a task to a context's lanes.
#include "render/handle.h"

#include "render/device.h"

namespace qj {

namespace {

std::uint64_t elapsed_usec(std::chrono::steady_clock::time_point since) {
  const auto elapsed = std::chrono::steady_clock::now() - since;
  // A negative span cast to unsigned would wrap to a huge busy time.
  if (elapsed.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
}

}  // namespace

LaneHandle LaneHandle::make(std::string name, std::uint64_t index) {
  return LaneHandle(std::make_shared<LaneShared>(std::move(name), index));
}

const std::string &LaneHandle::name() const {
  return shared_->name;
}

std::uint64_t LaneHandle::index() const {
  return shared_->index;
}

std::uint64_t LaneHandle::lane_object() const {
  // Pairs with the release store in set_lane_object: a thread that sees the id also sees what was
  // written before it was stored. The lane's mutex is not involved.
  return shared_->lane_object.load(std::memory_order_acquire);
}

void LaneHandle::set_lane_object(std::uint64_t id) const {
  shared_->lane_object.store(id, std::memory_order_release);
}

std::optional<LaneTask> LaneHandle::submit(LaneTask task) const {
  {
    std::lock_guard lock(shared_->mutex);
    // The test and the append share one lock, so no task can enter the queue once close has set
    // the flag.
    if (shared_->queue.closed) return std::optional<LaneTask>(std::move(task));
    shared_->queue.tasks.push_back(std::move(task));
  }
  shared_->ready.notify_one();
  return std::nullopt;
}

std::optional<LaneTask> LaneHandle::next_task() const {
  std::unique_lock lock(shared_->mutex);
  // The condition is tested before sleeping and after every wake, so a task queued earlier is not
  // missed and a spurious wake returns nothing.
  shared_->ready.wait(lock, [&] { return !shared_->queue.tasks.empty() || shared_->queue.closed; });
  // Tests for emptiness rather than for closed, so a closed lane still hands out what is queued
  // before it ends.
  if (shared_->queue.tasks.empty()) return std::nullopt;
  LaneTask task = std::move(shared_->queue.tasks.front());
  shared_->queue.tasks.pop_front();
  // Set under the lock that removed the task, so the pending count moves from queued to running
  // without a dip: one waiting task reads as 1 before and after.
  shared_->queue.running_since = std::chrono::steady_clock::now();
  return std::optional<LaneTask>(std::move(task));
}

void LaneHandle::finish_task(std::uint64_t sync_wait_peak_usec, std::uint64_t owned_rids,
                             std::uint64_t cached_pipelines) const {
  std::lock_guard lock(shared_->mutex);
  LaneQueue &q = shared_->queue;
  // Clearing running_since ends the task for the pending count too; with no task running, no time
  // is added. Below, the peak only rises, while the resource sizes replace the old ones.
  if (q.running_since) q.busy_usec += elapsed_usec(*std::exchange(q.running_since, std::nullopt));
  if (sync_wait_peak_usec > q.sync_wait_peak_usec) q.sync_wait_peak_usec = sync_wait_peak_usec;
  q.owned_rids = owned_rids;
  q.cached_pipelines = cached_pipelines;
}

LaneCounters LaneHandle::read_counters(bool take_peak) const {
  std::lock_guard lock(shared_->mutex);
  LaneQueue &q = shared_->queue;
  LaneCounters c;
  c.pending = q.tasks.size() + (q.running_since ? 1 : 0);
  // Includes the running task's time so far without storing it: 500 finished and 200 running reads
  // 700, and finish_task later adds that task's whole time once.
  c.busy_usec = q.busy_usec + (q.running_since ? elapsed_usec(*q.running_since) : 0);
  c.sync_wait_peak_usec = q.sync_wait_peak_usec;
  c.owned_rids = q.owned_rids;
  c.cached_pipelines = q.cached_pipelines;
  // Copy and reset happen under one lock, so a peak reported in between cannot be lost.
  if (take_peak) q.sync_wait_peak_usec = 0;
  return c;
}

void LaneHandle::close() const {
  {
    std::lock_guard lock(shared_->mutex);
    // Changed under the mutex so that next_task cannot test the old value and then sleep through
    // the notification.
    shared_->queue.closed = true;
  }
  shared_->ready.notify_all();
}

bool LaneHandle::is_closed() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->queue.closed;
}

std::uint64_t LaneHandle::pending_count() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->queue.tasks.size() + (shared_->queue.running_since ? 1 : 0);
}

std::optional<std::uint64_t> LaneHandle::open_load() const {
  std::lock_guard lock(shared_->mutex);
  // Reads the flag and the load under one lock; asking is_closed and pending_count separately
  // could mix two moments.
  if (shared_->queue.closed) return std::nullopt;
  return shared_->queue.tasks.size() + (shared_->queue.running_since ? 1 : 0);
}

void LaneHandle::clear_resource_counters() const {
  std::lock_guard lock(shared_->mutex);
  shared_->queue.owned_rids = 0;
  shared_->queue.cached_pipelines = 0;
}

void LaneHandle::free_rids_async(std::vector<gdx::Rid> rids, KnownRids known) const {
  if (rids.empty()) return;
  // A closed lane hands the task back, and dropping it frees nothing.
  std::optional<LaneTask> refused =
      submit(LaneTask([rids = std::move(rids), known = std::move(known)](const LaneHandle &) {
        LaneDevice::free_rids(rids, known);
      }));
  refused.reset();
}

std::optional<LaneHandle> LaneSelection::pick(std::span<const LaneHandle> lanes,
                                              std::span<const std::optional<LaneHandle>> preferred) {
  for (const std::optional<LaneHandle> &wanted : preferred) {
    // A preference may be absent or an empty handle; either is passed over.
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
    // Strictly less keeps the earlier lane on a tie: loads 3, 1, 1 choose the second lane.
    if (!best || *load < best_load) {
      best = lane;
      best_load = *load;
    }
  }
  return best;
}

std::optional<SubmitRefusal> ContextLanes::submit(LaneTask task,
                                                  std::span<const std::optional<LaneHandle>> preferred) {
  // Held for the whole submission, so take_lanes waits for one in progress, and no task enters
  // through this context after it returns.
  std::lock_guard lock(mutex_);
  if (!lanes_ || lanes_->empty()) return SubmitRefusal{SubmitRefusal::Reason::Disposed, std::move(task)};
  // A lane may close between its choice and the append; it is then skipped on the next round,
  // so this ends after at most one round per lane.
  for (std::size_t round = 0; round <= lanes_->size(); ++round) {
    const std::optional<LaneHandle> lane = LaneSelection::pick(*lanes_, preferred);
    if (!lane) break;
    std::optional<LaneTask> back = lane->submit(std::move(task));
    if (!back) return std::nullopt;
    // The refused task comes back intact and is moved in again for the next round.
    task = std::move(*back);
  }
  return SubmitRefusal{SubmitRefusal::Reason::Closed, std::move(task)};
}

std::optional<std::vector<LaneHandle>> ContextLanes::take_lanes() {
  std::lock_guard lock(mutex_);
  return std::exchange(lanes_, std::nullopt);
}

bool ContextLanes::is_disposed() const {
  std::lock_guard lock(mutex_);
  return !lanes_.has_value();
}

}  // namespace qj
