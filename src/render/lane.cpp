/*
 * Gives scripts a view of one lane, while the thread and the queue are reached through its
 * LaneCore. Calls fall into two groups: counters and asynchronous frees go through the core's
 * handle from any thread, and device calls first check that the caller is the lane's own thread.
 * Off that thread the device calls return an empty result or do nothing, without an error. create
 * has to set up the core before the object is handed out.
 */
#include "render/lane.h"

#include <vector>

#include "core/main_thread.h"
#include "gdx/format.h"
#include "gdx/print.h"
#include "render/lane_device.h"
#include "trace/sink.h"

namespace qj {

namespace {

// An element that is not a RID becomes an empty Rid, so the result keeps the length and order of
// the array.
std::vector<gdx::Rid> rids_of(const gdx::Array &array) {
  std::vector<gdx::Rid> rids;
  rids.reserve(static_cast<std::size_t>(array.size()));
  for (std::int64_t i = 0; i < array.size(); ++i)
    rids.push_back(array[i].try_as<gdx::Rid>().value_or(gdx::Rid{}));
  return rids;
}

}  // namespace

gdx::Ref<JobRenderLane> JobRenderLane::create(LaneHandle handle) {
  gdx::Ref<JobRenderLane> lane = gdx::make_ref<JobRenderLane>();
  if (lane.is_null()) return lane;
  // The core gets a copy of the handle, as the handle is still needed below for the object id and
  // the trace name.
  lane->core_ = std::make_shared<LaneCore>(handle);
  // The registry holds the core weakly, so tracking lets close_all find the lane at shutdown
  // without keeping it alive.
  LaneJoins::track(lane->core_);
  // The handle stores the id and not a reference, so the lane thread can look the object up for
  // tracing without prolonging its life.
  handle.set_lane_object(lane.id().value);
  Trace::register_owner(lane.object(), handle.name());
  return lane;
}

// Uses drop and not dispose, since dispose would open a trace span on an object that is already
// being destroyed. The core is null if create never filled it in.
JobRenderLane::~JobRenderLane() {
  if (core_) core_->drop();
}

// Without a core this gives 0, which is also the index of a real first lane.
std::int64_t JobRenderLane::get_index() const {
  return core_ ? static_cast<std::int64_t>(core_->handle().index()) : 0;
}

std::int64_t JobRenderLane::pending_count() const {
  return core_ ? static_cast<std::int64_t>(core_->handle().pending_count()) : 0;
}

gdx::Ref<JobLaneStats> JobRenderLane::read_stats(bool take_peak) const {
  // Without a core the statistics are built from default counters, so the caller still gets an
  // object.
  return JobLaneStats::from_lane(core_ ? core_->handle().read_counters(take_peak) : LaneCounters{});
}

// LaneDevice::lane() tells which lane the calling thread serves, if it serves one. Comparing
// handles also turns away the thread of a sibling lane: lane 1's thread asking lane 0 gets false.
bool JobRenderLane::on_own_thread() const {
  const std::optional<LaneHandle> lane = LaneDevice::lane();
  return core_ && lane && *lane == core_->handle();
}

// The thread test comes first because LaneDevice::current() answers for the calling thread;
// without it, another lane's thread would receive its own device through this object.
gdx::Object JobRenderLane::get_device() const {
  return on_own_thread() ? LaneDevice::current() : gdx::Object();
}

gdx::Dictionary JobRenderLane::get_compute_pipeline(gdx::Object file) const {
  gdx::Dictionary out;
  if (file.is_null() || !on_own_thread()) return out;
  // A failed compile leaves the dictionary empty, so callers can test for emptiness instead of
  // looking for invalid RIDs.
  if (const std::optional<ComputePipeline> pipeline = LaneDevice::compute_pipeline(file)) {
    out.set("shader", pipeline->shader);
    out.set("pipeline", pipeline->pipeline);
  }
  return out;
}

void JobRenderLane::track_rids(gdx::TypedArray<gdx::Rid> rids) const {
  // Resources are counted on the calling thread's lane, so a call from elsewhere must not get
  // through to LaneDevice.
  if (!on_own_thread()) return;
  const std::vector<gdx::Rid> list = rids_of(rids);
  LaneDevice::track_rids(list);
}

// Unlike track_rids this needs no thread test: the handle passes the list on to the lane's thread.
// The array is converted here, on the caller's thread.
void JobRenderLane::free_rids_async(gdx::TypedArray<gdx::Rid> rids) const {
  if (core_) core_->handle().free_rids_async(rids_of(rids));
}

void JobRenderLane::dispose() const {
  if (!MainThread::is_current()) {
    GDX_ERROR(gdx::format("JobRenderLane: Lane {} must be disposed on the main thread.", get_index()));
    return;
  }
  // Passes the lane object itself, so that the time spent joining is traced on it.
  if (core_) core_->dispose(self());
}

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
