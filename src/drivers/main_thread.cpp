#include "drivers/main_thread.h"

#include "core/flag_scope.h"
#include "gdx/callable.h"

namespace qj {

void Drain::schedule() {
  if (!work_ || scheduled_ || work_->is_stopping()) return;
  // Bound to the thread that makes it, the main thread: a call from anywhere else is refused.
  const gdx::Callable call = gdx::Callable::custom(
      kCallName,
      [drain = shared_from_this()](gdx::Args) -> gdx::Variant {
        // Cleared first, so that a job submitted while this drain runs schedules the next call.
        drain->scheduled_ = false;
        // A failing run is the binding's to report, once, with the callable's name.
        drain->run_all();
        return gdx::Variant();
      },
      gdx::CallableThreads::creator_only);
  call.call_deferred();
  // Set once the call is queued (it cannot begin before this returns): a failure to queue it
  // must not leave the flag set and silence every later notification.
  scheduled_ = true;
}

void Drain::run_all() {
  if (!work_) return;
  // A reference of our own, so that the drain's cell is not in use while jobs run.
  const std::shared_ptr<WorkSource> work = work_;
  for (;;) {
    RunOutcome outcome = RunOutcome::kStopping;
    {
      FlagScope in_run(running_);
      outcome = work->run_next();
    }
    if (work->is_shutdown_pending()) {
      work->finish_pending_shutdown();
      return;
    }
    if (outcome != RunOutcome::kRan) return;
  }
}

std::optional<DriverError> MainThreadDriver::start(std::shared_ptr<WorkSource> work, const ExecutorConfig &) {
  drain_->set_work(std::move(work));
  return std::nullopt;
}

void MainThreadDriver::notify(std::uint64_t) {
  drain_->schedule();
}

std::unique_ptr<Driver> MainThreadDriver::recreate() const {
  return std::make_unique<MainThreadDriver>();
}

MainThreadDrain MainThreadDriver::main_thread_drain() const {
  // A flush runs the drain outside the deferred call: a failure is reported as the drain's own
  // would be, and the flush goes on.
  return [drain = drain_] {
    try {
      drain->run_all();
    } catch (...) {
      gdx::Callable::report_failure(Drain::kCallName);
    }
  };
}

}  // namespace qj
