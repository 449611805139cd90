/*
 * Builds a pool of render lanes, hands its lane list to whoever links to it, and takes the lanes
 * down again. Construction goes through a constructor without arguments, so with_parts() passes
 * the lane count, spawner and device source to it through a thread-local pointer. The lane cores
 * are not started by construction but by link(), and dispose() and the destructor share one
 * teardown path. The static functions for the shared context forward to SharedContext, and the
 * registration at the end exposes the script-facing part of the class.
 */
#include "render/context.h"

#include <atomic>

#include "core/main_thread_check.h"
#include "drivers/godot_threads.h"
#include "gdx/format.h"
#include "gdx/print.h"
#include "render/fallback.h"
#include "render/shared.h"

namespace qj {

namespace {

// Context ids run 1, 2, 3, ... over the life of the process; they name the lanes.
std::atomic<std::uint64_t> NEXT_CONTEXT{1};

}  // namespace

// What a context is assembled from. The lane count is kept as asked for; assemble() brings it into
// range.
struct JobRenderContext::Parts {
  std::int64_t lane_count = DEFAULT_LANE_COUNT;
  std::shared_ptr<ThreadSpawner> spawner;
  DeviceSource source;
};

namespace {

// The parts with_parts hands to the constructor it is about to run on this thread.
thread_local const void *t_parts = nullptr;

}  // namespace

// Without parts left by with_parts() on this thread, the context gets the default lane count,
// engine threads and local devices.
JobRenderContext::JobRenderContext() {
  // The cast back from void is sound because with_parts() alone sets the pointer, and to a Parts
  // that is still on its stack.
  if (t_parts != nullptr) {
    assemble(*static_cast<const Parts *>(t_parts));
  } else {
    assemble(Parts{DEFAULT_LANE_COUNT, std::make_shared<GodotThreads>(), DeviceSource::local()});
  }
}

void JobRenderContext::assemble(const Parts &parts) {
  // fetch_add returns the value before the addition, so contexts made at once on different threads
  // still get different ids.
  context_id_ = NEXT_CONTEXT.fetch_add(1);
  // Counts below one are raised silently, while those above the limit are cut with a warning: 0
  // and -5 both become 1.
  std::int64_t n = parts.lane_count < 1 ? 1 : parts.lane_count;
  if (n > MAX_LANE_COUNT) {
    GDX_WARNING(gdx::format("JobRenderContext: {} lanes asked; using the limit of {}.", n, MAX_LANE_COUNT));
    n = MAX_LANE_COUNT;
  }
  // The id and index make each name distinct: context 3 with two lanes has "Compute lane 3/0" and
  // "Compute lane 3/1".
  std::vector<LaneHandle> handles;
  for (std::int64_t i = 0; i < n; ++i)
    handles.push_back(
        LaneHandle::make(gdx::format("Compute lane {}/{}", context_id_, i), static_cast<std::uint64_t>(i)));
  for (const LaneHandle &handle : handles) {
    gdx::Ref<JobRenderLane> lane = JobRenderLane::create(handle);
    // A lane that could not be created is left out of both lists, so cores_[i] and lanes_[i] still
    // belong together, as dispose_lanes() needs. Its position may then differ from the lane's
    // index.
    if (lane.is_null()) continue;
    // The core must be read before the next line moves the lane reference away.
    cores_.push_back(lane->core());
    lanes_.push_back(std::move(lane));
  }
  source_ = parts.source;
  spawner_ = parts.spawner;
  fallback_ = FallbackSetting::read();
  // This comes last because it moves the handles out of the vector the loop above reads.
  context_lanes_ = std::make_shared<ContextLanes>(std::move(handles));
}

// A context dropped without dispose() gives up its lanes here. After a dispose() the teardown runs
// a second time.
JobRenderContext::~JobRenderContext() {
  dispose_lanes();
}

// A negative count becomes 1 here; 0 passes through and is raised to 1 by assemble().
gdx::Ref<JobRenderContext> JobRenderContext::create(std::int64_t lane_count) {
  return with_parts(lane_count < 0 ? 1 : lane_count, std::make_shared<GodotThreads>(), DeviceSource::local());
}

gdx::Ref<JobRenderContext> JobRenderContext::with_parts(std::int64_t lane_count,
                                                        std::shared_ptr<ThreadSpawner> spawner,
                                                        DeviceSource source) {
  // The parts live on this stack frame, which outlasts the constructor call that reads them.
  const Parts parts{lane_count, std::move(spawner), std::move(source)};
  // The former pointer is kept and put back, so a call nested inside another with_parts() on this
  // thread leaves the outer one's parts in place.
  const void *outer = std::exchange(t_parts, &parts);
  gdx::Ref<JobRenderContext> context = gdx::make_ref<JobRenderContext>();
  // Without this, the next plain construction on this thread would read parts that no longer
  // exist.
  t_parts = outer;
  return context;
}

// Each call on a context not yet disposed reaches start() on every core, so start() has to accept
// repeated calls. A disposed context starts nothing but still returns its list, so callers must
// expect a disposed one.
std::shared_ptr<ContextLanes> JobRenderContext::link() const {
  if (!context_lanes_->is_disposed()) {
    for (const std::shared_ptr<LaneCore> &core : cores_) core->start(*spawner_, source_.factory);
  }
  return context_lanes_;
}

void JobRenderContext::dispose_lanes() const {
  // The handles are released here, after the list's lock.
  std::optional<std::vector<LaneHandle>> taken = context_lanes_ ? context_lanes_->take_lanes() : std::nullopt;
  // Drops the handles before any core is disposed below.
  taken.reset();
  // The two lists are walked in step and not cleared, so get_lanes() and read_stats() still find
  // their entries after a disposal.
  for (std::size_t i = 0; i < cores_.size(); ++i) cores_[i]->dispose(lanes_[i].object());
}

// The answer does not depend on this context: one given its own device source by with_parts()
// reports the same.
bool JobRenderContext::is_device_available() const {
  return DeviceSource::is_available();
}

gdx::Ref<JobLaneStats> JobRenderContext::read_stats(bool take_peak) const {
  JobLaneStats::Fields fields;
  // With take_peak, reading changes the lanes: a second such reader sees just the peak since the
  // first.
  for (const std::shared_ptr<LaneCore> &core : cores_)
    fields.accumulate(core->handle().read_counters(take_peak));
  // Set after the loop, since errors are counted on the context's shared list and this assignment
  // replaces any value accumulated from the lanes.
  fields.errors = static_cast<std::int64_t>(context_lanes_->errors.load(std::memory_order_relaxed));
  return JobLaneStats::make(fields);
}

// Builds a new array on each call, so a caller that changes it leaves the context's own list
// alone.
gdx::TypedArray<gdx::Ref<JobRenderLane>> JobRenderContext::get_lanes() const {
  gdx::TypedArray<gdx::Ref<JobRenderLane>> out;
  for (const gdx::Ref<JobRenderLane> &lane : lanes_) out.push_back(lane);
  return out;
}

// It can be const because the teardown changes what the members point to, not the members
// themselves.
void JobRenderContext::dispose() const {
  QJ_MAIN_THREAD_ONLY("JobRenderContext: A context must be disposed on the main thread.");
  dispose_lanes();
}

gdx::Ref<JobRenderContext> JobRenderContext::get_shared() {
  QJ_MAIN_THREAD_ONLY_V({}, SharedContext::main_thread_error("read"));
  return SharedContext::get();
}

gdx::Ref<JobRenderContext> JobRenderContext::peek_shared() {
  return SharedContext::peek();
}

void JobRenderContext::dispose_shared() {
  SharedContext::dispose();
}

// Each defaults() and doc() applies to the entry just before it, so the order of the chain
// matters. link() and with_parts() are not registered here and stay C++ only.
GDX_CLASS(JobRenderContext, "RefCounted", gdx::Level::Core)
    .instantiable()
    .doc("A small pool of render lanes, each with its own local [RenderingDevice] on its own thread.",
         "A render or compute job runs on the least busy lane of its context and stays there while it uses "
         "this context, so RIDs it keeps never cross devices. Jobs without a context of their own share one "
         "process-wide context; giving a job its own isolates it from the shared one:\n"
         "[codeblock]\n"
         "job.context = JobRenderContext.create(1)\n"
         "[/codeblock]\n"
         "Call [method dispose] once the workers using the context have shut down, or drop every reference. "
         "Every method may be called while its lanes run, from any thread, except [method dispose], which "
         "joins them.\n"
         "Headless runs, a dedicated server and the Compatibility renderer give lanes no device; jobs then "
         "follow [member fallback] unless they set their own:\n"
         "[codeblock]\n"
         "JobRenderContext.get_shared().fallback = Job.CPU_PATH\n"
         "[/codeblock]")
    .method<&JobRenderContext::create>("create", {"lane_count"})
    .defaults(JobRenderContext::DEFAULT_LANE_COUNT)
    .doc("A context with the given number of lanes (at least one, at most 64) on engine threads.")
    .method<&JobRenderContext::is_device_available>("is_device_available")
    .doc("Whether the lanes get a device: false headless or with the Compatibility renderer. Main thread.")
    .method<&JobRenderContext::get_shared>("get_shared")
    .doc(
        "The process-wide context used by jobs without a context of their own, created on first use on the "
        "main thread; null once the jobs system closed it during shutdown.")
    .method<&JobRenderContext::peek_shared>("peek_shared")
    .doc("The process-wide context if one exists, never creating one.")
    .method<&JobRenderContext::dispose_shared>("dispose_shared")
    .doc("Disposes the process-wide context if one was created.")
    .method<&JobRenderContext::read_stats>("read_stats", {"take_peak"})
    .defaults(false)
    .doc(
        "Every lane's diagnostics merged, plus the context's error count; [param take_peak] resets each "
        "lane's wait peak.")
    .method<&JobRenderContext::get_lanes>("get_lanes")
    .doc("The context's lanes, in index order.")
    .method<&JobRenderContext::dispose>("dispose")
    .unbound()
    .doc("Runs what the lanes hold and destroys each device on its own thread. Main thread only.")
    .method<&JobRenderContext::get_fallback>("get_fallback")
    .method<&JobRenderContext::set_fallback>("set_fallback", {"fallback"})
    .property("fallback", "get_fallback", "set_fallback")
    .doc_default(1)
    .doc(
        "What the context's jobs do without a device unless they set their own [member Job.fallback]. It "
        "starts from the project setting [code]quelt_jobs/render/fallback[/code]; CONTEXT there means ERROR.")
    .constant("DEFAULT_LANE_COUNT", JobRenderContext::DEFAULT_LANE_COUNT)
    .doc("The lanes a context made with [method create] gets by default.");

}  // namespace qj
