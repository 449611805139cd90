// A worker's queues follow its life: stopped (every queue joined before any discards) when it is
// shut down, restarted, leaves the tree or is deleted, and recreated when it restarts or enters
// the tree again; every frame its tick admits parked jobs. Handlers that run meanwhile may free
// the worker: each later step looks it up by id and skips what needs it.
#include <utility>

#include "core/main_thread_check.h"
#include "gdx/callable.h"
#include "gdx/format.h"
#include "gdx/print.h"
#include "worker/core.h"

namespace qj {

void WorkerCore::stop_queues(bool silent) {
  if (exiting_.exchange(true)) return;
  const std::shared_ptr<WorkerCore> self = shared_from_this();
  stop_in_progress_ = true;
  if (!silent) {
    if (const gdx::Object worker = worker_object(); !worker.is_null())
      worker.emit_signal(GDX_NAME("stopping"));
  }
  generation_.fetch_add(1);
  std::vector<gdx::Ref<JobQueue>> taken;
  {
    std::lock_guard lock(mutex_);
    for (gdx::Ref<JobQueue> &queue : queues_)
      if (!queue.is_null()) taken.push_back(std::exchange(queue, gdx::Ref<JobQueue>()));
  }
  // No queue discards anything before every queue's executors have stopped.
  for (const gdx::Ref<JobQueue> &queue : taken) queue->core()->join_executors(queue);
  for (const gdx::Ref<JobQueue> &queue : taken) queue->core()->discard_retained();
  std::vector<gdx::Ref<JobQueue>> former;
  {
    std::lock_guard lock(mutex_);
    former = std::exchange(retired_, std::move(taken));
  }
  stop_in_progress_ = false;
  processing_off();
}

void WorkerCore::stop(bool silent) {
  QJ_MAIN_THREAD_ONLY(main_thread_error("Shutdown must run"));
  if (exiting() && !detached_.load()) return;
  const std::shared_ptr<WorkerCore> self = shared_from_this();
  detached_ = false;
  stop_queues(silent);
  std::unordered_map<std::string, Consumer> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(consumers_);
  }
  // The consumers are released here, after the lock.
}

void WorkerCore::start_queues() {
  const std::shared_ptr<WorkerCore> self = shared_from_this();
  exiting_ = false;
  std::vector<gdx::Ref<JobQueue>> retired;
  {
    std::lock_guard lock(mutex_);
    retired.swap(retired_);
  }
  for (gdx::Ref<JobQueue> &old : retired) {
    const std::shared_ptr<QueueCore> old_core = old->core();
    gdx::Ref<JobQueue> fresh = JobQueue::from_core(
        QueueCore::make(old_core->priority(), old_core->batch_size(), old_core->driver().recreate()));
    if (fresh.is_null()) {
      GDX_ERROR(gdx::format("JobWorker: Could not recreate queue '{}'.", old_core->id()));
    } else if (!register_queue(fresh)) {
      fresh->shutdown();
      GDX_ERROR(gdx::format("JobWorker: Could not recreate queue '{}'.", fresh->core()->id()));
    }
    old.reset();
  }
  if (const gdx::Object worker = worker_object(); !worker.is_null())
    worker.emit_signal(GDX_NAME("restarted"));
}

void WorkerCore::restart() {
  QJ_MAIN_THREAD_ONLY(main_thread_error("Restart must run"));
  if (stop_in_progress()) {
    GDX_WARNING("JobWorker: Cannot restart while it is stopping. Restart once shutdown() returns.");
    return;
  }
  const std::shared_ptr<WorkerCore> self = shared_from_this();
  stop(false);
  // A handler freed the worker while it stopped: nothing is left to restart.
  if (worker_object().is_null()) return;
  start_queues();
}

void WorkerCore::exit_tree() {
  if (exiting()) return;
  const std::shared_ptr<WorkerCore> self = shared_from_this();
  discarded_at_exit_ = read_totals(stats_).discarded;
  stop_queues(false);
  detached_ = true;
}

void WorkerCore::enter_tree() {
  if (!detached_.exchange(false)) return;
  const std::shared_ptr<WorkerCore> self = shared_from_this();
  const std::int64_t discarded = read_totals(stats_).discarded - discarded_at_exit_.load();
  std::string name;
  if (const gdx::Object worker = worker_object(); !worker.is_null())
    name = worker.call(GDX_NAME("get_name")).to_string().utf8();
  start_queues();
  if (discarded > 0)
    GDX_WARNING(
        gdx::format("JobWorker: '{}' discarded {} jobs when it left the scene tree. Submit them again.", name,
                    discarded));
}

bool WorkerCore::tick() {
  const std::vector<gdx::Ref<JobQueue>> queues = this->queues();
  if (exiting() || queues.empty()) return false;
  const std::shared_ptr<WorkerCore> self = shared_from_this();
  for (const gdx::Ref<JobQueue> &queue : queues) {
    const std::shared_ptr<QueueCore> core = queue->core();
    core->admit_parked();
    // Admission does nothing on a queue that has stopped: a shutdown put off there finishes here.
    if (core->shared()->shutdown_pending().load()) core->runner()->finish_pending_shutdown();
  }
  return true;
}

void WorkerCore::hand_stop_to_main() {
  const gdx::Callable call =
      // A failure here is the binding's to report, with the callable's name.
      gdx::Callable::custom("JobWorker.release", [core = shared_from_this()](gdx::Args) {
        core->stop(true);
        return gdx::Variant();
      });
  call.call_deferred();
}

}  // namespace qj
