/*
 * Holds a job's properties and its result, native and render slots, and lets any thread read or
 * change them in short steps. Methods that take their own bind look the object up again by id, so
 * they answer with defaults or do nothing once it is gone. Setters swap the new value in and let
 * the former one die after the bind or lock ends, because its release may run other code. Kind,
 * process and the id flag are atomics, and each slot has its own mutex. Compute resources leave
 * through the last lane, on request or at destruction.
 */
#include "job/class.h"

#include <limits>
#include <utility>

#include "gdx/print.h"
#include "render/device.h"

namespace qj {

namespace {

// The job's own bind, taken for a short copy or swap by the methods registered unbound and by
// native readers. Empty once the object is gone.
gdx::SharedBind<Job> share(const Job &job) {
  return gdx::find<Job>(job.id()).share("Job");
}
gdx::ExclusiveBind<Job> take(const Job &job, const char *what) {
  return gdx::find<Job>(job.id()).exclusive(what);
}

}  // namespace

Job::Job() = default;

// The slot is tested without its mutex, which release_compute_resources() then takes itself.
Job::~Job() {
  // What the job still owns on a device goes back to its last lane to be freed there.
  if (render_slot_.compute.holds_resources()) release_compute_resources();
}

Job::Props Job::props() const {
  const gdx::SharedBind<Job> bind = share(*this);
  if (!bind) return Props{};
  // Each field copied straight into place: no default value built first and replaced.
  return Props{id_, workload_, context_, group_size_, process_.load(), kind_.load(), fallback_};
}

// A vanished object gives a value-initialised vector, not the 15, 15, 15 that a live job starts
// with.
gdx::Vector3i Job::group_size() const {
  const gdx::SharedBind<Job> bind = share(*this);
  return bind ? group_size_ : gdx::Vector3i{};
}

// Three separate loads, not one snapshot: a set_kind() on another thread may fall between them.
Job::Shape Job::shape() const {
  return Shape{has_id_.load(), kind_.load(), process_.load()};
}

gdx::StringName Job::id_name() const {
  gdx::StringName out;
  const gdx::SharedBind<Job> bind = share(*this);
  if (bind) out = id_;
  return out;
}

bool Job::id_text_is(std::string_view text) const {
  std::lock_guard lock(id_text_mutex_);
  return id_text_ == text;
}

std::pair<gdx::StringName, std::string> Job::id_with_text() const {
  std::lock_guard lock(id_text_mutex_);
  return {id_, id_text_};
}

JobKind Job::kind() const {
  return kind_.load();
}

JobProcess Job::process() const {
  return process_.load();
}

// Null when the object could not be made. set_id() takes an exclusive bind of its own, so the new
// job is not bound here.
gdx::Ref<Job> Job::create(gdx::StringName id) {
  gdx::Ref<Job> job = gdx::make_ref<Job>();
  if (!job.is_null()) job->set_id(std::move(id));
  return job;
}

gdx::Ref<Job> Job::from_workload(gdx::StringName id, gdx::Callable callable) {
  gdx::Ref<Job> job = create(std::move(id));
  if (!job.is_null()) job->set_workload(std::move(callable));
  return job;
}

// Groups needed to cover total items, kept within 1 and 2147483647. With total 100 and local_size
// 8, the quotient 12 leaves 4 over, so the result is 13; 96 gives exactly 12, and 0 or a negative
// total gives 1.
std::int64_t Job::workgroups(std::int64_t total, std::int64_t local_size) {
  constexpr std::int64_t kMaxAxis = std::numeric_limits<std::int32_t>::max();
  if (local_size < 1) return 1;
  // Truncating division rounded up away from zero only for positive remainders, which is all
  // that matters once the result is clamped to at least 1; it cannot overflow.
  std::int64_t groups = total / local_size;
  if (total % local_size > 0) ++groups;
  if (groups < 1) return 1;
  return groups > kMaxAxis ? kMaxAxis : groups;
}

// Takes no bind itself, unlike id_name(), so the caller must already hold one: set_id() may be
// swapping the field on another thread.
gdx::StringName Job::get_id() const {
  return id_;
}

template <class T>
void Job::replace(T Job::*field, T value, const char *what) {
  T old;  // released after the bind: the former context, say, may be its last reference
  gdx::ExclusiveBind<Job> bind = take(*this, what);
  if (bind) old = std::exchange((*bind).*field, std::move(value));
}

void Job::set_id(gdx::StringName id) {
  // Converted before the bind is taken, so that the bind covers only the swaps.
  std::string text = id.utf8();
  const bool has_id = !text.empty();
  gdx::StringName old;  // released after the bind
  gdx::ExclusiveBind<Job> bind = take(*this, "Job.set_id");
  if (!bind) return;
  {
    // Writers hold both the bind and this lock, so a reader holding either one sees an id that
    // does not change under it.
    std::lock_guard lock(id_text_mutex_);
    old = std::exchange(id_, std::move(id));
    std::swap(id_text_, text);
  }
  // Still under the bind, so of two racing calls the later one sets both the id and the flag.
  has_id_.store(has_id);
}

gdx::Callable Job::get_workload() const {
  return workload_;
}

void Job::set_workload(gdx::Callable workload) {
  const bool has_workload = !workload.is_null();
  std::optional<gdx::Callable> old;  // released after the bind
  gdx::ExclusiveBind<Job> bind = take(*this, "Job.set_workload");
  if (!bind) return;
  old.emplace(std::exchange(workload_, std::move(workload)));
  has_workload_.store(has_workload);
}

JobProcess Job::get_process() const {
  return process_.load();
}

void Job::set_process(JobProcess process) {
  process_.store(process);
}

gdx::Dictionary Job::results() const {
  std::lock_guard lock(result_slots_.mutex);
  return result_slots_.results;
}

gdx::Variant Job::results_variant() const {
  std::lock_guard lock(result_slots_.mutex);
  return gdx::Variant(result_slots_.results);
}

void Job::set_results(gdx::Dictionary results) {
  gdx::Dictionary old;  // released after the bind and the lock
  gdx::ExclusiveBind<Job> bind = take(*this, "Job.set_results");
  if (!bind) return;
  std::lock_guard lock(result_slots_.mutex);
  // A failure code from an earlier run must not outlive the results it belonged to.
  result_slots_.failure = JobFailure::NONE;
  old = std::exchange(result_slots_.results, std::move(results));
}

JobKind Job::get_kind() const {
  return kind_.load();
}

void Job::set_kind(JobKind kind) {
  kind_.store(kind);
}

gdx::Ref<JobRenderContext> Job::get_context() const {
  return context_;
}

void Job::set_context(gdx::Ref<JobRenderContext> context) {
  replace(&Job::context_, std::move(context), "Job.set_context");
}

JobFallback Job::get_fallback() const {
  return fallback_;
}

// Plain write without a bind of its own; the caller must hold the job exclusively.
void Job::set_fallback(JobFallback fallback) {
  fallback_ = fallback;
}

gdx::Vector3i Job::get_group_size() const {
  return group_size_;
}

void Job::set_group_size(gdx::Vector3i size) {
  group_size_ = size;
}

JobFailure Job::get_failure() const {
  std::lock_guard lock(result_slots_.mutex);
  // REPORTED is worked out on reading: results with an "error" key count as a failure only while
  // no code is stored. A stored DISPATCH_FAILED therefore wins over the key.
  if (result_slots_.failure == JobFailure::NONE && result_slots_.results.has("error"))
    return JobFailure::REPORTED;
  return result_slots_.failure;
}

gdx::Ref<JobRenderLane> Job::get_preferred_lane() const {
  std::optional<LaneHandle> preferred;
  {
    std::lock_guard lock(render_slot_.mutex);
    preferred = render_slot_.preferred;
  }
  // The lane object is obtained from the copied handle after the slot's mutex is released.
  return preferred ? JobRenderLane::of(*preferred) : gdx::Ref<JobRenderLane>();
}

// A null lane, or one whose bind or core is missing, leaves handle empty and so clears the
// preference.
void Job::set_preferred_lane(gdx::Ref<JobRenderLane> lane) const {
  std::optional<LaneHandle> handle;
  if (!lane.is_null()) {
    const gdx::SharedBind<JobRenderLane> bind =
        gdx::find<JobRenderLane>(lane.id()).share("Job.set_preferred_lane");
    if (bind && bind->core()) handle = bind->core()->handle();
  }
  // Dropped before the slot is locked, since this may be the lane's last reference.
  lane.reset();
  {
    std::lock_guard lock(render_slot_.mutex);
    std::swap(render_slot_.preferred, handle);
  }
}  // `handle` now holds the former preferred lane, released here

bool Job::is_setup() const {
  std::lock_guard lock(render_slot_.mutex);
  return render_slot_.compute.setup;
}

gdx::Ref<JobRenderLane> Job::get_render_lane() const {
  std::lock_guard lock(render_slot_.mutex);
  return render_slot_.render_lane;
}

RenderingDeviceHandle Job::get_rd() const {
  return RenderingDeviceHandle::from_variant(gdx::Variant(LaneDevice::current()));
}

bool Job::is_submittable() const {
  // Checked before the status, so a job inside its completion is refused even if it already reads
  // COMPLETED.
  if (in_completion()) return false;
  const JobStatus s = status();
  return s == JobStatus::WAITING || s == JobStatus::COMPLETED;
}

// When no job could be made, the work item is destroyed unrun with the parameter.
gdx::Ref<Job> Job::from_thread_work(gdx::StringName id, std::unique_ptr<ThreadWork> work) {
  gdx::Ref<Job> job = create(std::move(id));
  if (!job.is_null()) job->set_native_work(NativeWork(std::move(work)));
  return job;
}

gdx::Ref<Job> Job::from_render_work(gdx::StringName id, std::unique_ptr<RenderWork> work) {
  gdx::Ref<Job> job = create(std::move(id));
  if (!job.is_null()) job->set_native_work(NativeWork(std::move(work)));
  return job;
}

gdx::Ref<Job> Job::from_render_work_with_fallback(gdx::StringName id,
                                                  std::unique_ptr<RenderWithFallback> work) {
  gdx::Ref<Job> job = create(std::move(id));
  if (!job.is_null()) job->set_native_work(NativeWork(std::move(work)));
  return job;
}

void Job::set_native_work(std::optional<NativeWork> work) const {
  std::lock_guard lock(native_slot_.mutex);
  std::swap(native_slot_.work, work);
}  // `work` holds the former item, released after the lock

// Empties the state and returns what must be freed, uniform sets ahead of the resources they may
// refer to: 2 sets and 3 owned give 5 ids, sets first. Textures, shader and pipeline are only
// reset, so an id that needs freeing has to be in one of those two lists.
std::vector<gdx::Rid> ComputeState::take_owned() {
  std::vector<gdx::Rid> out = std::move(uniform_sets);
  out.insert(out.end(), owned.begin(), owned.end());
  uniform_sets.clear();
  owned.clear();
  textures.clear();
  shader = gdx::Rid{};
  pipeline = gdx::Rid{};
  setup = false;
  return out;
}

void Job::release_compute_resources() const {
  std::vector<gdx::Rid> rids;
  KnownRids known;
  std::optional<LaneHandle> last;
  {
    std::lock_guard lock(render_slot_.mutex);
    // Must come before take_owned(), which empties the state this reads.
    known = render_slot_.compute.known();
    rids = render_slot_.compute.take_owned();
    last = render_slot_.last_lane;
  }
  // Without a last lane there is no device to free them on: they are dropped.
  if (last && *last) last->free_rids_async(std::move(rids), std::move(known));
}

}  // namespace qj
