#include "job/execute.h"

#include <array>
#include <optional>
#include <utility>

#include "gdx/format.h"
#include "gdx/print.h"
#include "job/class.h"
#include "job/hooks.h"
#include "job/lane_run.h"
#include "render/shared.h"
#include "trace/sink.h"

namespace qj {

// Taken under a shared bind, so the object cannot be in the middle of being freed.
gdx::Ref<Job> find_job(Key key) {
  return gdx::find_ref<Job>(gdx::ObjectId(key));
}

namespace {

// A run's value as its results; the id is read only to report a value of another type.
gdx::Dictionary results_of(const gdx::Ref<Job> &job, const gdx::Variant &value) {
  if (value.type() == QGD_TYPE_DICTIONARY) return value.to_dictionary();
  return Hooks::expect_results(job->id_name(), value);
}

// The value of the job's workload, or of _process_thread when none is set, as its results.
gdx::Dictionary workload_results(const gdx::Ref<Job> &job, std::optional<gdx::Variant> &workload) {
  if (!workload) return results_of(job, Job::process_thread(job));
  std::optional<gdx::CallResult> called = gdx::Callable::call_if_valid_in(*workload);
  if (!called) {
    GDX_ERROR(gdx::format("Job: '{}' has no valid workload.", job->id_name()));
    return gdx::Dictionary();
  }
  gdx::CallResult &result = *called;
  if (!result.ok()) {
    GDX_ERROR(gdx::format("Job: '{}' could not call its workload: {}.", job->id_name(),
                          Hooks::call_error_text(result.error)));
    result.value = gdx::Variant();
  }
  return results_of(job, result.value);
}

// The workload is the caller's, released here before the hand-back (moving it would have the
// engine build an empty one in its place).
void run_workload(gdx::Ref<Job> job, std::optional<gdx::Variant> &workload, Key key,
                  std::int64_t execute_span, Completion &&completion) {
  const std::int64_t span =
      Trace::begin(job.object(), "workload", JobTraceKind::WORK, static_cast<std::int64_t>(key));
  std::optional<NativeWork> work;
  {
    std::lock_guard lock(job->native_slot().mutex);
    work = std::exchange(job->native_slot().work, std::nullopt);
  }
  if (work) {
    WorkRun run = work->run_thread();
    job->put_native_run(std::move(*work), std::move(run));
  } else {
    job->store(workload_results(job, workload), JobFailure::NONE);
  }
  Trace::end(span);
  workload.reset();
  job.reset();
  Trace::end(execute_span);
  std::move(completion).complete();
}

// Stores a failure the hand-over detected, when the job still lives.
void store_failure(Key key, JobFailure failure, std::string_view text) {
  if (gdx::Ref<Job> job = find_job(key)) job->store(Job::error_results(text), failure);
}

void hand_to_lane(gdx::Ref<Job> job, Key key, std::int64_t execute_span, LanePlan plan,
                  Completion completion) {
  if (!plan.link) {
    const gdx::StringName id = job->id_name();
    job.reset();
    store_failure(key, JobFailure::NO_CONTEXT,
                  gdx::format("RenderJob: '{}' has no shared render context while Jobs is detached.", id));
    std::move(completion).complete();
    Trace::end(execute_span);
    return;
  }
  job.reset();  // from here on the job is reached by its id only
  // The lane run stores the outcome before the key is handed back.
  LaneTask task(
      [key, context = plan.link, completion = std::move(completion)](const LaneHandle &lane) mutable {
        LaneRun::run(key, lane, *context);
        std::move(completion).complete();
        context.reset();
      });
  const std::array<std::optional<LaneHandle>, 2> preferred{plan.preferred, plan.last};
  std::optional<SubmitRefusal> refused = plan.link->submit(std::move(task), preferred);
  if (refused) {
    plan.link->errors.fetch_add(1);
    if (refused->reason == SubmitRefusal::Reason::Disposed) {
      store_failure(key, JobFailure::CONTEXT_DISPOSED, "The render context has been disposed.");
    } else {
      store_failure(key, JobFailure::LANE_CLOSED, "The render lane could not accept work.");
    }
    // Dropping the task drops its completion, which hands the key back: after the store.
    refused.reset();
  }
  plan = LanePlan{};
  Trace::end(execute_span);
}

}  // namespace

void Job::begin_cycle(const gdx::Ref<Job> &job) {
  if (job.is_null()) return;
  job->finalized_.exchange(false);
  job->set_status(JobStatus::QUEUED);

  std::shared_ptr<ContextLanes> link;
  bool cpu_fallback = false;
  // A CPU job copies nothing here: only a render cycle needs the context.
  if (job->kind() != JobKind::CPU) {
    const Props p = job->props();
    gdx::Ref<JobRenderContext> context = p.context;
    if (context.is_null() && SharedContext::is_main_thread("read")) context = SharedContext::get();
    if (!context.is_null()) {
      cpu_fallback = job->falls_back_to_cpu(context);
      if (!cpu_fallback) link = context->link();
    }
  }
  // A CPU cycle clears what an earlier render cycle left, so that no stale link is taken.
  {
    std::lock_guard lock(job->render_slot_.mutex);
    std::swap(job->render_slot_.context_link, link);
    job->render_slot_.cpu_fallback = cpu_fallback;
  }
  link.reset();  // the former link, after the lock

  if (Trace::enabled()) Trace::register_owner(job.object(), job->id_name().utf8());
  Trace::end(Trace::begin(job.object(), "submit", JobTraceKind::WORK, job.id().as_int()));
}

RunPlan Job::lane_plan() const {
  if (kind() == JobKind::CPU) return CpuPlan{};
  std::lock_guard lock(render_slot_.mutex);
  if (render_slot_.cpu_fallback) return CpuPlan{};
  return LanePlan{render_slot_.preferred, render_slot_.last_lane,
                  std::exchange(render_slot_.context_link, nullptr)};
}

void Job::store(gdx::Dictionary results, JobFailure failure) const {
  std::optional<gdx::Dictionary> old(std::move(results));
  {
    std::lock_guard lock(result_slots_.mutex);
    std::swap(result_slots_.pending_results, old);
    result_slots_.pending_failure = failure;
  }
}  // `old` holds what was stored before, released after the lock

gdx::Dictionary Job::error_results(std::string_view text) {
  gdx::Dictionary out;
  out.set("error", gdx::String(text));
  return out;
}

void Job::put_native_run(NativeWork work, WorkRun run) const {
  std::optional<NativeWork> old_work(std::move(work));
  std::optional<WorkRun> old_run(std::move(run));
  {
    std::lock_guard lock(native_slot_.mutex);
    std::swap(native_slot_.work, old_work);
    std::swap(native_slot_.run, old_run);
  }
}  // whatever the slot held before is released after the lock

Job::ForRun Job::find_for_run(Key key) {
  ForRun out;
  const gdx::Instance<Job> instance = gdx::find<Job>(gdx::ObjectId(key));
  const gdx::SharedBind<Job> bind = instance.share("Job");
  if (!bind) return out;
  out.job = instance.ref(bind);
  if (out.job.is_null()) return out;
  if (bind->has_workload_.load()) out.workload.emplace(bind->workload_);
  return out;
}

void Execution::run(Key key, Completion &&completion) {
  // The job and its workload under one bind: the run needs both, and nothing else of the fields.
  auto [job, workload] = Job::find_for_run(key);
  if (job.is_null()) return;  // the completion hands the key back as it goes
  job->set_status(JobStatus::POSTED);
  const std::int64_t span =
      Trace::begin(job.object(), "execute", JobTraceKind::WORK, static_cast<std::int64_t>(key));
  RunPlan plan = job->lane_plan();
  if (std::holds_alternative<CpuPlan>(plan)) {
    run_workload(std::move(job), workload, key, span, std::move(completion));
  } else {
    hand_to_lane(std::move(job), key, span, std::get<LanePlan>(std::move(plan)), std::move(completion));
  }
}

}  // namespace qj
