// The driver that runs a queue's jobs on the engine's shared worker thread pool: every newly
// runnable job becomes one pool task, and each task claims and runs at most one job.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "drivers/driver.h"
#include "drivers/processors.h"
#include "gdx/callable.h"
#include "gdx/object.h"

namespace qj {

// Threads: as Driver says (main thread), which alone touches the task ids. Task bodies run on
// the pool's threads and reach the queue only through the work source.
class WorkerPoolDriver final : public Driver {
 public:
  // The pool tasks' description and the task callable's name.
  static constexpr const char *kTaskName = "quelt-jobs";

  JobDriverKind kind() const override { return JobDriverKind::WORKER_THREAD_POOL; }
  std::string label() const override { return "WorkerThreadPool"; }
  std::uint64_t executor_count() const override { return available_processors(); }
  // Makes the task callable (it owns the work source); HIGH queues add high-priority tasks.
  // Never fails.
  std::optional<DriverError> start(std::shared_ptr<WorkSource> work, const ExecutorConfig &config) override;
  // Waits for the tasks that have finished, then adds n tasks (none before start).
  void notify(std::uint64_t n) override;
  // Waits for every task still stored, in order; always false. The callable stays.
  bool join() override;
  std::unique_ptr<Driver> recreate() const override;

  // Pool tasks added and not yet waited for, oldest first.
  const std::vector<std::int64_t> &tasks() const { return tasks_; }
  bool high_priority() const { return high_priority_; }
  bool started() const { return task_.has_value(); }

 private:
  // Every task the pool reports completed is waited for (which returns at once) and forgotten,
  // so the list stays as long as the tasks still in flight.
  void reap_finished();

  std::optional<gdx::Callable> task_;
  std::vector<std::int64_t> tasks_;
  bool high_priority_ = false;
  gdx::Object pool_;  // the WorkerThreadPool singleton, found at start
};

}  // namespace qj
