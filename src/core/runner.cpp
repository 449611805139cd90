#include "core/runner.h"

#include <optional>
#include <utility>

#include "core/main_thread.h"

namespace qj {

Runner::Runner(std::shared_ptr<QueueShared> shared, Execute execute, FinishShutdown finish_shutdown)
    : shared_(std::move(shared)),
      execute_(std::move(execute)),
      finish_shutdown_(std::move(finish_shutdown)) {}

RunOutcome Runner::run_next() {
  if (shared_->exiting()) return RunOutcome::kStopping;
  const std::optional<Key> key = shared_->claim();
  if (!key) return shared_->exiting() ? RunOutcome::kStopping : RunOutcome::kNothingReady;
  execute_isolated(*key);
  return RunOutcome::kRan;
}

void Runner::serve() {
  // Every claim attempt is paid for with one token, so an idle executor sleeps in the semaphore
  // and leaves at the first token it gets once the queue is stopping (the driver's join posts
  // one per thread).
  Tokens &tokens = shared_->tokens();
  tokens.wait();
  if (shared_->exiting()) return;
  for (;;) {
    if (const std::optional<Key> key = shared_->claim()) {
      execute_isolated(*key);
    } else if (shared_->exiting()) {
      return;
    }
    tokens.wait();
    if (shared_->exiting()) return;
  }
}

void Runner::wake(std::uint64_t n) {
  shared_->tokens().post(n);
}

bool Runner::is_stopping() const {
  return shared_->exiting();
}

bool Runner::is_shutdown_pending() const {
  return shared_->shutdown_pending().load();
}

void Runner::finish_pending_shutdown() {
  if (!finish_shutdown_) return;
  try {
    finish_shutdown_();
  } catch (...) {
    // No exception may cross the engine callback that brought us here.
  }
}

void Runner::execute_isolated(Key key) {
  // Counted so that the queue can tell a flush or a shutdown would pull the state from under a
  // run that is still on the main thread's stack.
  const bool on_main = MainThread::is_current();
  if (on_main) main_depth_.fetch_add(1);
  try {
    // Borrows this runner's reference to the state, which lasts the run: the hot path changes
    // no reference count unless the run moves the completion away.
    Completion completion(Completion::Borrow{}, shared_, key);
    execute_(key, std::move(completion));
  } catch (...) {
    // A run that fails has handed its key back already: the completion it owned was released
    // while the failure unwound. The job's own code records what went wrong.
  }
  if (on_main) main_depth_.fetch_sub(1);
}

}  // namespace qj
