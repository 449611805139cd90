#include "drivers/worker_pool.h"

#include <utility>

#include "gdx/string.h"

namespace qj {

namespace {

// The engine's id for no task.
constexpr std::int64_t kInvalidTask = -1;

}  // namespace

std::optional<DriverError> WorkerPoolDriver::start(std::shared_ptr<WorkSource> work,
                                                   const ExecutorConfig &config) {
  high_priority_ = config.priority == JobPriority::HIGH;
  pool_ = gdx::singleton(GDX_NAME("WorkerThreadPool"));
  task_ = gdx::Callable::custom(
      kTaskName,
      // A failing run is the binding's to report, once, with the task's name.
      [work = std::move(work)](gdx::Args) -> gdx::Variant {
        // More tasks than runnable jobs are harmless: this one then finds nothing and returns.
        work->run_next();
        return gdx::Variant();
      },
      gdx::CallableThreads::any);
  return std::nullopt;
}

void WorkerPoolDriver::reap_finished() {
  if (pool_.is_null()) return;
  std::size_t kept = 0;
  for (const std::int64_t id : tasks_) {
    if (pool_.call(GDX_NAME("is_task_completed"), id).to_bool()) {
      // The pool keeps a finished task's record until it is waited for.
      pool_.call(GDX_NAME("wait_for_task_completion"), id);
    } else {
      tasks_[kept++] = id;
    }
  }
  tasks_.resize(kept);
}

void WorkerPoolDriver::notify(std::uint64_t n) {
  reap_finished();
  if (!task_ || pool_.is_null()) return;
  const gdx::String description(kTaskName);
  for (std::uint64_t i = 0; i < n; ++i) {
    const gdx::CallResult added =
        pool_.call_checked(GDX_NAME("add_task"), *task_, high_priority_, description);
    if (!added.ok() || added.value.type() != QGD_TYPE_INT) continue;
    const std::int64_t id = added.value.to_int();
    if (id != kInvalidTask) tasks_.push_back(id);
  }
}

bool WorkerPoolDriver::join() {
  std::vector<std::int64_t> waiting = std::move(tasks_);
  tasks_.clear();
  if (!pool_.is_null()) {
    for (const std::int64_t id : waiting) pool_.call(GDX_NAME("wait_for_task_completion"), id);
  }
  return false;
}

std::unique_ptr<Driver> WorkerPoolDriver::recreate() const {
  return std::make_unique<WorkerPoolDriver>();
}

}  // namespace qj
