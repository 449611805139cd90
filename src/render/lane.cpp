// Lane threads and their joins (LaneCore, LaneJoins), and the JobRenderLane class.
#include "render/lane.h"

#include <chrono>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "core/main_thread_check.h"
#include "gdx/callable.h"
#include "gdx/format.h"
#include "gdx/instance.h"
#include "gdx/print.h"
#include "gdx/string.h"
#include "render/device.h"
#include "render/source.h"
#include "trace/sink.h"

namespace qj {

namespace {

// Caps how long the main thread sleeps between two flushes while it joins a lane. If the lane ends
// after 12 ms, the join sees two slices time out at about 5 and 10 ms, flushes after each, and is
// woken early from the third.
constexpr std::chrono::milliseconds kJoinSlice{5};

// The span on the lane object for one task, when tracing is on and the object still exists.
std::int64_t begin_task_span(const LaneHandle &lane) {
  // Tested first, so that with tracing off a task costs no object lookup. Zero stands for no span,
  // and lane_body hands it to Trace::end like any other token.
  if (!Trace::enabled()) return 0;
  // The main thread may be releasing the lane object at this moment.
  const gdx::Ref<JobRenderLane> object = JobRenderLane::of(lane);
  // While this reference is held it may become the last one. Its release then runs ~JobRenderLane
  // on the lane thread, which is why drop has a path that does not join.
  if (object.is_null()) return 0;
  return Trace::begin(object.object(), "device task", JobTraceKind::WORK,
                      static_cast<std::int64_t>(lane.lane_object()));
}

// A task that throws ends, the lane goes on: dropping it released what it held.
void run_task(LaneTask task, const LaneHandle &lane) {
  // An exception that got past this point would leave the loop in lane_body and skip finish_task,
  // LaneDevice::leave and the end mark.
  try {
    std::move(task).run(lane);
  } catch (const std::exception &e) {
    GDX_ERROR(gdx::format("JobRenderLane: A task on lane {} failed: {}", lane.index(), e.what()));
  } catch (...) {
    GDX_ERROR(gdx::format("JobRenderLane: A task on lane {} failed.", lane.index()));
  }
}

// Builds the whole life of a lane thread as one closure. It owns its handle, factory and
// ThreadEnd, so it does not need the LaneCore to stay alive. The device is entered and left inside
// it because a rendering device belongs to the thread that creates it.
ThreadBody lane_body(LaneHandle lane, DeviceFactory factory, std::shared_ptr<ThreadEnd> end) {
  return [lane = std::move(lane), factory = std::move(factory), end = std::move(end)]() mutable {
    Trace::register_thread(lane.name());
    LaneDevice::enter(lane, std::move(factory));
    while (std::optional<LaneTask> task = lane.next_task()) {
      const std::int64_t token = begin_task_span(lane);
      run_task(std::move(*task), lane);
      // run_task took the task by value, so its captures are already gone; this clears the
      // moved-from shell too, before the span ends and the sizes are taken.
      task.reset();
      Trace::end(token);
      const LaneTaskSizes sizes = LaneDevice::take_task_sizes();
      lane.finish_task(sizes.sync_wait_peak_usec, sizes.owned_rids, sizes.cached_pipelines);
    }
    // The order matters: the device goes first, then the counters are zeroed, and the mark comes
    // last. Marked earlier, the main thread would stop flushing and block in the plain join while
    // leave might still need it.
    LaneDevice::leave();
    lane.clear_resource_counters();
    end->mark();
  };
}

// Handed threads are owned here until a sweep joins them. The lanes are weak pointers, so being
// tracked does not keep a core alive.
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

// The flag changes under the mutex, so a waiter cannot read false and then miss the notification
// before it sleeps. The lane thread's closure holds its own shared_ptr, so the object outlives the
// notify even if the joiner drops its copy.
void ThreadEnd::mark() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  changed_.notify_all();
}

// Returns the flag as it stands when the wait ends: at once if the thread had ended before the
// call, and false only when the slice ran out. A spurious wake-up does not cut the slice short.
bool ThreadEnd::wait_for_slice() {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, kJoinSlice, [&] { return ended_; });
}

void LaneThread::join() && {
  if (!thread) return;
  // Other threads skip the loop and block in the join directly, since flushing is the main
  // thread's work. Once the loop ends, the thread has nothing left to do but return, so the join
  // below is short.
  if (MainThread::is_current() && end) {
    while (!end->wait_for_slice()) ServerFlush::flush();
  }
  // Emptying the member first makes a second join on the same LaneThread return at the top.
  std::unique_ptr<SpawnedThread> joined = std::move(thread);
  joined->join();
}

LaneCore::LaneCore(LaneHandle handle) : handle_(std::move(handle)) {}

bool LaneCore::start(ThreadSpawner &spawner, const DeviceFactory &factory) {
  std::string failure;
  {
    // Held while the lane starts, so that it starts once; the failure is printed after it.
    std::lock_guard lock(slot_);
    // A repeated start finds the slot filled and spawns nothing. After close_and_take the slot is
    // empty again, but the closed handle then refuses the start, so a lane never runs twice.
    if (thread_) return true;
    if (handle_.is_closed()) return false;
    auto end = std::make_shared<ThreadEnd>();
    SpawnResult result = spawner.spawn(handle_.name(), JobPriority::NORMAL, lane_body(handle_, factory, end));
    if (result.ok()) {
      thread_ = LaneThread{result.take_thread(), std::move(end)};
      return true;
    }
    failure = result.error().text();
    // Closed while the slot is still locked, so that a caller waiting in start sees a closed lane
    // and does not try to spawn again.
    handle_.close();
  }
  GDX_ERROR(gdx::format("JobRenderLane: Could not start lane {} ({}).", handle_.index(), failure));
  return false;
}

std::optional<LaneThread> LaneCore::close_and_take() {
  // Closing comes before the lock. A start that has not yet checked the handle then refuses, and
  // one already past the check fills the slot before this thread can lock it, so no started thread
  // is missed.
  handle_.close();
  std::lock_guard lock(slot_);
  // The exchange leaves the slot disengaged, where a plain move would leave an optional holding an
  // empty thread. Of several callers, one gets the thread and the others get nothing.
  return std::exchange(thread_, std::nullopt);
}

void LaneCore::dispose(const gdx::Object &owner) {
  std::optional<LaneThread> thread = close_and_take();
  if (!thread) return;
  // True on the thread of any lane, not just this one. Otherwise lane A joining lane B while B
  // joins A would leave both waiting forever.
  if (LaneDevice::on_lane_thread()) {
    LaneJoins::hand_to_main(std::move(*thread));
    return;
  }
  const std::int64_t token = owner.is_null() ? 0 : Trace::begin(owner, "dispose join", JobTraceKind::WAIT, 0);
  std::move(*thread).join();
  Trace::end(token);
  handle_.clear_resource_counters();
}

// Runs from the destructor of the lane object, so there is no owner to hang a span on. After an
// earlier dispose the slot is empty and this does nothing more.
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
    registry().handed.push_back(std::move(thread));
  }
  // Queued after the push, so the sweep it triggers finds the thread. The lambda captures nothing
  // and so does not depend on the lane. If one sweep takes several threads, the later calls find
  // an empty list.
  gdx::Callable::custom("JobRenderLane.join", [](gdx::Args) -> gdx::Variant {
    sweep();
    return gdx::Variant();
  }).call_deferred();
}

void LaneJoins::sweep() {
  if (!MainThread::is_current()) return;
  std::vector<LaneThread> handed;
  {
    std::lock_guard lock(registry().mutex);
    // The list is swapped out and joined without the lock: a lane that is still running may call
    // hand_to_main during these joins and needs the mutex. What it adds waits for the next sweep.
    handed.swap(registry().handed);
  }
  for (LaneThread &thread : handed) std::move(thread).join();
}

void LaneJoins::track(const std::shared_ptr<LaneCore> &core) {
  std::lock_guard lock(registry().mutex);
  auto &lanes = registry().lanes;
  // Dead entries are dropped on each call, which keeps the list from growing with every lane made.
  // With three entries of which two have expired, the list holds two after this call.
  std::erase_if(lanes, [](const std::weak_ptr<LaneCore> &lane) { return lane.expired(); });
  lanes.push_back(core);
}

void LaneJoins::close_all() {
  std::vector<std::shared_ptr<LaneCore>> alive;
  {
    std::lock_guard lock(registry().mutex);
    for (const std::weak_ptr<LaneCore> &lane : registry().lanes) {
      // A core whose last owner is already letting go yields null here and is skipped. The others
      // are kept alive by the copies in the local list, so they can be disposed after the lock is
      // released.
      if (std::shared_ptr<LaneCore> core = lane.lock()) alive.push_back(std::move(core));
    }
    registry().lanes.clear();
  }
  for (const std::shared_ptr<LaneCore> &core : alive) core->dispose(gdx::Object());
  alive.clear();
  // Collects threads that lane threads handed over before or during the joins above, without
  // relying on their deferred calls still being run.
  sweep();
}

namespace {

// Keeps length and order: an element that does not convert becomes a default Rid instead of being
// dropped, so two elements in give two out.
std::vector<gdx::Rid> rids_of(const gdx::Array &array) {
  std::vector<gdx::Rid> rids;
  rids.reserve(static_cast<std::size_t>(array.size()));
  for (std::int64_t i = 0; i < array.size(); ++i)
    rids.push_back(array[i].try_as<gdx::Rid>().value_or(gdx::Rid{}));
  return rids;
}

}  // namespace

gdx::Ref<JobRenderLane> JobRenderLane::of(const LaneHandle &handle) {
  const std::uint64_t id = handle ? handle.lane_object() : 0;
  if (id == 0) return {};
  return gdx::find_ref<JobRenderLane>(gdx::ObjectId(id));
}

gdx::Ref<JobRenderLane> JobRenderLane::create(LaneHandle handle) {
  gdx::Ref<JobRenderLane> lane = gdx::make_ref<JobRenderLane>();
  if (lane.is_null()) return lane;
  // The core is in place before the object's id goes into the handle, because from then on a lane
  // thread can reach the object through of. No thread is started here; that is left to
  // LaneCore::start.
  lane->core_ = std::make_shared<LaneCore>(handle);
  LaneJoins::track(lane->core_);
  handle.set_lane_object(lane.id().value);
  Trace::register_owner(lane.object(), handle.name());
  return lane;
}

JobRenderLane::~JobRenderLane() {
  if (core_) core_->drop();
}

std::int64_t JobRenderLane::get_index() const {
  return core_ ? static_cast<std::int64_t>(core_->handle().index()) : 0;
}

std::int64_t JobRenderLane::pending_count() const {
  return core_ ? static_cast<std::int64_t>(core_->handle().pending_count()) : 0;
}

// Without a core the stats are built from default counters. Though the method is const, passing
// true resets the peak that the next reader sees.
gdx::Ref<JobLaneStats> JobRenderLane::read_stats(bool take_peak) const {
  return JobLaneStats::from_lane(core_ ? core_->handle().read_counters(take_peak) : LaneCounters{});
}

// LaneDevice::lane() is empty on a thread that serves no lane, and the comparison turns away the
// threads of other lanes.
bool JobRenderLane::on_own_thread() const {
  const std::optional<LaneHandle> lane = LaneDevice::lane();
  return core_ && lane && *lane == core_->handle();
}

gdx::Object JobRenderLane::get_device() const {
  return on_own_thread() ? LaneDevice::current() : gdx::Object();
}

gdx::Dictionary JobRenderLane::get_compute_pipeline(gdx::Object file) const {
  gdx::Dictionary out;
  if (file.is_null() || !on_own_thread()) return out;
  // Both keys are set together or not at all, so a caller can test the dictionary for being empty.
  if (const std::optional<ComputePipeline> pipeline = LaneDevice::compute_pipeline(file)) {
    out.set("shader", pipeline->shader);
    out.set("pipeline", pipeline->pipeline);
  }
  return out;
}

void JobRenderLane::track_rids(gdx::TypedArray<gdx::Rid> rids) const {
  if (!on_own_thread()) return;
  const std::vector<gdx::Rid> list = rids_of(rids);
  LaneDevice::track_rids(list);
}

void JobRenderLane::free_rids_async(gdx::TypedArray<gdx::Rid> rids) const {
  // The RIDs are copied out of the script's array during the call, so later changes to that array
  // do not affect what is freed.
  if (core_) core_->handle().free_rids_async(rids_of(rids));
}

void JobRenderLane::dispose() const {
  QJ_MAIN_THREAD_ONLY(
      gdx::format("JobRenderLane: Lane {} must be disposed on the main thread.", get_index()));
  // Passes this object as the owner of the join span. The call returns after the queued tasks have
  // run, so it can block for as long as they take; a repeated call finds no thread and returns.
  if (core_) core_->dispose(self());
}

// Each doc and defaults call applies to the entry just before it, so an entry has to be moved
// together with them.
GDX_CLASS(JobRenderLane, "RefCounted", gdx::Level::Core)
    .doc("One render lane: one local [RenderingDevice] and the one thread that runs all of its work.",
         "The engine binds a device to the thread that creates it; a lane keeps that affinity while a "
         "[JobRenderContext] runs several devices at once. Lanes are made by their context and reached "
         "through [method JobRenderContext.get_lanes]. A lane object can outlive its context, but then it "
         "refuses work, and its device is gone along with every RID made on it.")
    .method<&JobRenderLane::get_index>("get_index")
    .doc("The lane's position in its context.")
    .method<&JobRenderLane::pending_count>("pending_count")
    .doc("Tasks queued or running on this lane.")
    .method<&JobRenderLane::read_stats>("read_stats", {"take_peak"})
    .defaults(false)
    .doc("This lane's diagnostics; with [param take_peak] the lane's wait peak is reset.")
    .method<&JobRenderLane::get_device>("get_device")
    .doc("The lane's device, from code running on the lane's thread (made on first use); null anywhere else.")
    .method<&JobRenderLane::get_compute_pipeline>("get_compute_pipeline", {"file"})
    .doc(
        "The cached shader and pipeline RIDs for the file, as [code]{\"shader\": RID, \"pipeline\": "
        "RID}[/code], created on first use; empty off the lane's thread or when the shader does not compile.")
    .method<&JobRenderLane::track_rids>("track_rids", {"rids"})
    .doc(
        "Counts device resources a job made on this lane, so that they show in [member "
        "JobLaneStats.owned_rids] until freed. To be called from the lane's thread; elsewhere it does "
        "nothing.")
    .method<&JobRenderLane::free_rids_async>("free_rids_async", {"rids"})
    .doc("Frees the RIDs on the lane's own thread, without waiting.")
    .method<&JobRenderLane::dispose>("dispose")
    .unbound()
    .doc("Stops the lane: queued work runs, then the device is destroyed on its thread. Main thread only.")
    .property("index", "get_index")
    .doc("The lane's position in its context.");

}  // namespace qj
