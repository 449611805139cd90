#include "job/lane_run.h"

#include <optional>
#include <utility>

#include "gdx/format.h"
#include "job/class.h"
#include "job/compute_run.h"
#include "job/execute.h"
#include "job/hooks.h"
#include "render/device.h"
#include "render/lane.h"
#include "trace/sink.h"

namespace qj {

namespace {

// The job came from another lane: its compute resources go back to that lane to be freed there,
// then the script and the native work hear of the move, on this lane's thread.
void change_lane(const gdx::Ref<Job> &job, const LaneHandle &previous,
                 gdx::Ref<JobRenderLane> previous_object) {
  job->release_compute_resources();
  Job::lane_changed(job, std::move(previous_object));
  std::optional<NativeWork> work;
  {
    std::lock_guard lock(job->native_slot().mutex);
    work = std::exchange(job->native_slot().work, std::nullopt);
  }
  if (!work) return;
  work->lane_changed(previous);
  {
    std::lock_guard lock(job->native_slot().mutex);
    if (!job->native_slot().work) std::swap(job->native_slot().work, work);
  }
}  // a work item set meanwhile stays; the one taken out is released here

void move_to(const Job &job, const LaneHandle &lane) {
  std::optional<LaneHandle> handle(lane);
  gdx::Ref<JobRenderLane> object = JobRenderLane::of(lane);
  {
    std::lock_guard lock(job.render_slot().mutex);
    std::swap(job.render_slot().last_lane, handle);
    std::swap(job.render_slot().render_lane, object);
  }
}  // the earlier handle and lane object are released after the lock: the last reference may join a lane

// Runs the work; true when the run failed.
bool run_work(const gdx::Ref<Job> &job, const gdx::StringName &id) {
  std::optional<NativeWork> work;
  {
    std::lock_guard lock(job->native_slot().mutex);
    work = std::exchange(job->native_slot().work, std::nullopt);
  }
  if (work) {
    WorkRun run = work->run_render();
    const bool failed = !run.succeeded();
    job->put_native_run(std::move(*work), std::move(run));
    return failed;
  }
  if (job->kind() == JobKind::COMPUTE) {
    ComputeOutcome outcome = ComputeRun::run(job, id);
    if (auto *failure = std::get_if<ComputeFailure>(&outcome)) {
      job->store(Job::error_results(failure->text), failure->failure);
      return true;
    }
    gdx::Dictionary results = std::get<gdx::Dictionary>(std::move(outcome));
    const bool reported = results.has("error");
    job->store(std::move(results), JobFailure::NONE);
    return reported;
  }
  gdx::Dictionary results = Hooks::expect_results(id, Job::render(job));
  const bool reported = results.has("error");
  job->store(std::move(results), JobFailure::NONE);
  return reported;
}

}  // namespace

void LaneRun::run(Key key, const LaneHandle &lane, ContextLanes &context) {
  gdx::Ref<Job> job = find_job(key);
  if (job.is_null()) return;
  const std::int64_t span =
      Trace::begin(job.object(), "compute", JobTraceKind::WORK, static_cast<std::int64_t>(key));
  std::optional<LaneHandle> last;
  gdx::Ref<JobRenderLane> previous_object;
  {
    std::lock_guard lock(job->render_slot().mutex);
    last = job->render_slot().last_lane;
    previous_object = job->render_slot().render_lane;
  }
  const bool same_lane = last && *last == lane;
  if (last && !same_lane) change_lane(job, *last, std::move(previous_object));
  previous_object.reset();
  if (!same_lane) move_to(*job, lane);

  const gdx::StringName id = job->id_name();
  bool failed = false;
  if (LaneDevice::current().is_null()) {
    job->store(Job::error_results(ComputeRun::no_device_text(id)), JobFailure::NO_DEVICE);
    failed = true;
  } else {
    failed = run_work(job, id);
  }
  Trace::end(span);
  if (failed) context.errors.fetch_add(1);
  job.reset();
}

}  // namespace qj
