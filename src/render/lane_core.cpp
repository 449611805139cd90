/*
 * Carries a lane thread from its spawn to its join. LaneCore::start spawns the body, which enters
 * the device, runs tasks until the handle yields none, leaves the device and marks its ThreadEnd.
 * Closing goes through close_and_take, which empties the slot so that one caller owns the join. On
 * the main thread that join waits on the ThreadEnd in slices and flushes the rendering server
 * between them. A lane thread gives the join to LaneJoins instead, whose list is drained on the
 * main thread by a deferred sweep or by close_all.
 */
#include "render/lane_core.h"

#include <chrono>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "core/main_thread.h"
#include "gdx/callable.h"
#include "gdx/format.h"
#include "gdx/instance.h"
#include "gdx/print.h"
#include "gdx/string.h"
#include "render/lane.h"
#include "render/lane_device.h"
#include "render/server_flush.h"
#include "trace/sink.h"

namespace qj {

namespace {

constexpr std::chrono::milliseconds kJoinSlice{5};

// The span on the lane object for one task, when tracing is on and the object still exists.
std::int64_t begin_task_span(const LaneHandle &lane) {
  // Read once, so that the zero test, the lookup and the value recorded in the span all use the
  // same id.
  const std::uint64_t id = lane.lane_object();
  if (!Trace::enabled() || id == 0) return 0;
  // Under the lane's bind: the main thread may be releasing the lane object at this moment.
  const gdx::Ref<JobRenderLane> object = gdx::find_ref<JobRenderLane>(gdx::ObjectId(id));
  if (object.is_null()) return 0;
  return Trace::begin(object.object(), "device task", JobTraceKind::WORK, static_cast<std::int64_t>(id));
}

// A task that throws ends, the lane goes on: dropping it released what it held.
void run_task(LaneTask task, const LaneHandle &lane) {
  try {
    std::move(task).run(lane);
  } catch (const std::exception &e) {
    GDX_ERROR(gdx::format("JobRenderLane: A task on lane {} failed: {}", lane.index(), e.what()));
  } catch (...) {
    GDX_ERROR(gdx::format("JobRenderLane: A task on lane {} failed.", lane.index()));
  }
}

ThreadBody lane_body(LaneHandle lane, DeviceFactory factory, std::shared_ptr<ThreadEnd> end) {
  return [lane = std::move(lane), factory = std::move(factory), end = std::move(end)]() mutable {
    Trace::register_thread(lane.name());
    LaneDevice::enter(lane, std::move(factory));
    // An empty result ends the loop and with it the thread.
    while (std::optional<LaneTask> task = lane.next_task()) {
      const std::int64_t token = begin_task_span(lane);
      run_task(std::move(*task), lane);
      task.reset();
      Trace::end(token);
      const LaneTaskSizes sizes = LaneDevice::take_task_sizes();
      // Reported after the task has been destroyed, so resources released by its captures are no
      // longer part of the sizes.
      lane.finish_task(sizes.sync_wait_peak_usec, sizes.owned_rids, sizes.cached_pipelines);
    }
    LaneDevice::leave();
    lane.clear_resource_counters();
    // Last, because the main thread stops flushing as soon as it sees the mark.
    end->mark();
  };
}

struct JoinRegistry {
  std::mutex mutex;  // a leaf lock: nothing is joined or called under it
  std::vector<LaneThread> handed;
  std::vector<std::weak_ptr<LaneCore>> lanes;
};

JoinRegistry &registry() {
  static JoinRegistry *r = new JoinRegistry();  // never destroyed: lane threads may outlive statics
  return *r;
}

}  // namespace

void ThreadEnd::mark() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  changed_.notify_all();
}

bool ThreadEnd::wait_for_slice() {
  std::unique_lock lock(mutex_);
  // The predicate is checked before sleeping, so a thread that has already ended costs no wait.
  return changed_.wait_for(lock, kJoinSlice, [&] { return ended_; });
}

void LaneThread::join() && {
  if (!thread) return;
  if (MainThread::is_current() && end) {
    while (!end->wait_for_slice()) ServerFlush::flush();
  }
  std::unique_ptr<SpawnedThread> joined = std::move(thread);
  // Blocks until the thread has really exited; the mark alone only says that its body is done.
  joined->join();
}

LaneCore::LaneCore(LaneHandle handle) : handle_(std::move(handle)) {}

bool LaneCore::start(ThreadSpawner &spawner, const DeviceFactory &factory) {
  std::string failure;
  {
    // Held while the lane starts, so that it starts once; the failure is printed after it.
    std::lock_guard lock(slot_);
    if (thread_) return true;
    if (handle_.is_closed()) return false;
    auto end = std::make_shared<ThreadEnd>();
    // The body gets copies of the handle and of the shared end, while the slot keeps the other
    // copy of the end for the joiner.
    SpawnResult result = spawner.spawn(handle_.name(), JobPriority::NORMAL, lane_body(handle_, factory, end));
    if (result.ok()) {
      thread_ = LaneThread{result.take_thread(), std::move(end)};
      return true;
    }
    failure = result.error().text();
    // A failed spawn is final: the next start finds the handle closed and returns false.
    handle_.close();
  }
  GDX_ERROR(gdx::format("JobRenderLane: Could not start lane {} ({}).", handle_.index(), failure));
  return false;
}

std::optional<LaneThread> LaneCore::close_and_take() {
  handle_.close();
  std::lock_guard lock(slot_);
  // Whoever gets the thread must join it or hand it on, since the slot no longer knows of it.
  return std::exchange(thread_, std::nullopt);
}

void LaneCore::dispose(const gdx::Object &owner) {
  std::optional<LaneThread> thread = close_and_take();
  if (!thread) return;
  if (LaneDevice::on_lane_thread()) {
    LaneJoins::hand_to_main(std::move(*thread));
    return;
  }
  const std::int64_t token = owner.is_null() ? 0 : Trace::begin(owner, "dispose join", JobTraceKind::WAIT, 0);
  std::move(*thread).join();
  Trace::end(token);
  // Reached only after the join, when the lane's thread can no longer write these counters.
  handle_.clear_resource_counters();
}

void LaneCore::drop() {
  std::optional<LaneThread> thread = close_and_take();
  if (!thread) return;
  if (LaneDevice::on_lane_thread()) {
    LaneJoins::hand_to_main(std::move(*thread));
  } else {
    std::move(*thread).join();
  }
}

void LaneJoins::hand_to_main(LaneThread thread) {
  {
    std::lock_guard lock(registry().mutex);
    // The list takes ownership, so the thread outlives the LaneCore that started it.
    registry().handed.push_back(std::move(thread));
  }
  gdx::Callable::custom("JobRenderLane.join", [](gdx::Args) -> gdx::Variant {
    sweep();
    return gdx::Variant();
  }).call_deferred();
}

void LaneJoins::sweep() {
  // Off the main thread the list stays untouched for a later sweep.
  if (!MainThread::is_current()) return;
  std::vector<LaneThread> handed;
  {
    std::lock_guard lock(registry().mutex);
    handed.swap(registry().handed);
  }
  // Each join flushes the server while it waits, so threads further down the list that are blocked
  // on it can also go on.
  for (LaneThread &thread : handed) std::move(thread).join();
}

void LaneJoins::track(const std::shared_ptr<LaneCore> &core) {
  std::lock_guard lock(registry().mutex);
  auto &lanes = registry().lanes;
  std::erase_if(lanes, [](const std::weak_ptr<LaneCore> &lane) { return lane.expired(); });
  lanes.push_back(core);
}

void LaneJoins::close_all() {
  std::vector<std::shared_ptr<LaneCore>> alive;
  {
    std::lock_guard lock(registry().mutex);
    for (const std::weak_ptr<LaneCore> &lane : registry().lanes) {
      if (std::shared_ptr<LaneCore> core = lane.lock()) alive.push_back(std::move(core));
    }
    registry().lanes.clear();
  }
  // Done without the registry lock, since a task still running on a lane may itself track a lane
  // or hand over a join. The null owner means no span is recorded.
  for (const std::shared_ptr<LaneCore> &core : alive) core->dispose(gdx::Object());
  alive.clear();
  sweep();
}

}  // namespace qj
