// The driver that runs a queue's jobs on the main thread, in one deferred call per burst of
// work: every notification schedules at most one call at the main thread's next idle point, and
// that call runs jobs until none is ready. It serves MAIN_THREAD and every queue made with 0
// threads.
#pragma once

#include <memory>

#include "drivers/driver.h"

namespace qj {

// The main-thread drain of one queue: shared by its driver, the deferred call that is scheduled
// and the functions main_thread_drain hands out, so a scheduled call outlives a released queue
// (and then finds the queue stopping and runs nothing).
// Threads: main thread only; it is main-thread state without locks.
class Drain : public std::enable_shared_from_this<Drain> {
 public:
  // The name of the deferred call, as the engine shows it.
  static constexpr const char *kCallName = "quelt_jobs_main_thread_drain";

  // Keeps the work source, letting go of an earlier one.
  void set_work(std::shared_ptr<WorkSource> work) { work_ = std::move(work); }
  // Asks the engine for one deferred call of run_all, unless there is no work source yet, one
  // is scheduled already (it will run the new jobs too) or the queue is stopping.
  void schedule();
  // Runs jobs one after another until none is ready or the queue is stopping; completes a
  // shutdown that was put off while one of them ran, and then stops. A failure of the work
  // source leaves it for its caller to report (the deferred call's binding, or the flush's drain).
  void run_all();

  bool has_work() const { return work_ != nullptr; }
  // A deferred call is scheduled and has not begun.
  bool scheduled() const { return scheduled_; }
  // One of this drain's runs is in progress (on the main thread's stack).
  bool running() const { return running_; }

 private:
  std::shared_ptr<WorkSource> work_;
  bool scheduled_ = false;
  bool running_ = false;
};

// Threads: as Driver says (main thread).
class MainThreadDriver final : public Driver {
 public:
  MainThreadDriver() : drain_(std::make_shared<Drain>()) {}

  JobDriverKind kind() const override { return JobDriverKind::MAIN_THREAD; }
  std::string label() const override { return "main thread"; }
  std::uint64_t executor_count() const override { return 0; }
  // Keeps the work source in the drain; the configuration is not used.
  std::optional<DriverError> start(std::shared_ptr<WorkSource> work, const ExecutorConfig &config) override;
  // Schedules the drain; n is not used.
  void notify(std::uint64_t n) override;
  // True while a run of the drain is in progress: the queue must not join under it.
  bool join() override { return drain_->running(); }
  std::unique_ptr<Driver> recreate() const override;
  MainThreadDrain main_thread_drain() const override;

  const Drain &drain() const { return *drain_; }

 private:
  std::shared_ptr<Drain> drain_;
};

}  // namespace qj
