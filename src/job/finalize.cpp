// Finalization closes one cycle of a job on the main thread: what the run left in the slots
// becomes the delivered results, the status becomes final, the signals and main-thread hooks
// run, and what the cycle held is released. complete() and discard() finalize a job no queue owns.
#include <optional>
#include <string>
#include <utility>

#include "core/main_thread_check.h"
#include "gdx/format.h"
#include "gdx/print.h"
#include "job/class.h"
#include "trace/sink.h"

namespace qj {

namespace {

// A delivered pair in the making.
struct Delivered {
  gdx::Dictionary results;
  JobFailure failure = JobFailure::NONE;
};

// The native run's outcome as results. The run and the former output leave the slot and are
// released by the caller, after the lock.
std::optional<Delivered> native_candidate(NativeSlot &slot, std::optional<WorkRun> &run,
                                          std::unique_ptr<ErasedOutput> &released) {
  {
    std::lock_guard lock(slot.mutex);
    run = std::exchange(slot.run, std::nullopt);
  }
  if (!run) return std::nullopt;
  if (const std::string *failure = run->failure()) {
    std::lock_guard lock(slot.mutex);
    released = std::move(slot.output);
    return Delivered{Job::error_results(*failure), JobFailure::WORK_FAILED};
  }
  auto &output = std::get<WorkRun::Output>(run->outcome()).value;
  std::optional<gdx::Dictionary> results;
  try {
    results = output->to_dictionary();
  } catch (...) {
    // Output that cannot be turned into results fails the job as native work that raised.
  }
  std::lock_guard lock(slot.mutex);
  released = std::move(slot.output);
  if (!results) return Delivered{Job::error_results(NATIVE_WORK_PANICKED), JobFailure::WORK_FAILED};
  slot.output = std::move(output);
  return Delivered{std::move(*results), JobFailure::NONE};
}

// The error of a finalization off the main thread, with the job's id.
std::string off_main_thread(const Job &job) {
  return gdx::format("Job: '{}' must be finalized on the main thread.", job.id_name());
}

// complete() on a cycle that is finalized already.
bool warn_if_finalized(const Job &job) {
  if (!job.finalized()) return false;
  GDX_WARNING(gdx::format("Job: '{}' was already finalized. Submit it again to complete it.", job.id_name()));
  return true;
}

}  // namespace

void Job::finalize(bool deliver) const {
  QJ_MAIN_THREAD_ONLY(off_main_thread(*this));
  if (in_completion_.load() || finalized_.load()) return;
  finalize(deliver, gdx::Ref<Job>::from_object(self()));
}

void Job::finalize(bool deliver, const gdx::Ref<Job> &job) const {
  QJ_MAIN_THREAD_ONLY(off_main_thread(*this));
  if (in_completion_.load() || finalized_.load()) return;
  in_completion_.exchange(true);
  finalized_.exchange(true);
  const std::int64_t span =
      Trace::begin(self(), deliver ? "completion" : "discard", JobTraceKind::WORK, id().as_int());

  std::optional<WorkRun> run;
  std::unique_ptr<ErasedOutput> former_output;
  std::optional<Delivered> next = native_candidate(native_slot_, run, former_output);
  std::optional<gdx::Dictionary> pending;
  std::optional<gdx::Dictionary> former_results;  // made only when results are replaced
  {
    std::lock_guard lock(result_slots_.mutex);
    const JobFailure pending_failure = std::exchange(result_slots_.pending_failure, JobFailure::NONE);
    pending = std::exchange(result_slots_.pending_results, std::nullopt);
    if (!next && pending) next = Delivered{std::move(*pending), pending_failure};
    if (next) {
      result_slots_.failure = next->failure;
      former_results.emplace(std::exchange(result_slots_.results, std::move(next->results)));
    }
  }
  next.reset();
  pending.reset();
  former_results.reset();
  run.reset();
  former_output.reset();

  if (deliver) {
    set_status(JobStatus::COMPLETED);
    // One new reference to the results, made as the signal's argument.
    const gdx::Variant delivered = results_variant();
    self().emit_signal(GDX_NAME("completed"), delivered);
    on_completed(job);
  } else {
    set_status(JobStatus::WAITING);
    self().emit_signal(GDX_NAME("discarded"));
    discarded(job);
  }
  teardown(job);

  const Shape after = shape();
  if (after.kind == JobKind::COMPUTE &&
      !(status() == JobStatus::COMPLETED && after.process == JobProcess::CONTINUOUS))
    release_compute_resources();
  if (!deliver) {
    gdx::Dictionary emptied;
    std::lock_guard lock(result_slots_.mutex);
    result_slots_.failure = JobFailure::NONE;
    std::swap(result_slots_.results, emptied);
  }
  in_completion_.exchange(false);
  Trace::end(span);
}

bool Job::refuses(std::string_view op) const {
  if (in_completion()) {
    GDX_WARNING(gdx::format("Job: Cannot {} '{}' while it is finalizing.", op, id_name()));
    return true;
  }
  const JobStatus s = status();
  if (s == JobStatus::QUEUED || s == JobStatus::POSTED || s == JobStatus::DISPATCHED) {
    GDX_WARNING(gdx::format("Job: Cannot {} '{}' while a queue owns it.", op, id_name()));
    return true;
  }
  return false;
}

void Job::complete() {
  // Checked before anything: an off-thread call must not run _should_deliver or deliver twice.
  QJ_MAIN_THREAD_ONLY(off_main_thread(*this));
  if (refuses("complete") || warn_if_finalized(*this)) return;
  const bool deliver = should_deliver(gdx::Ref<Job>::from_object(self()));
  // The hook may have submitted the job (a queue owns it now, and delivers that cycle later) or
  // finalized it: then this call has nothing left to finalize.
  if (refuses("complete") || warn_if_finalized(*this)) return;
  finalize(deliver);
}

void Job::discard() {
  QJ_MAIN_THREAD_ONLY(off_main_thread(*this));
  if (refuses("discard")) return;
  if (status() == JobStatus::COMPLETED && process() == JobProcess::CONTINUOUS) finalized_.exchange(false);
  finalize(false);
}

}  // namespace qj
