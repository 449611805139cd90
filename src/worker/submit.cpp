// Worker submission and queue registration: the queue of a priority is made at the first job
// it can take, and every queue in the table carries the worker's route and totals.
#include <utility>

#include "core/main_thread_check.h"
#include "gdx/format.h"
#include "gdx/print.h"
#include "worker/core.h"

namespace qj {

// Takes jobs for a priority, makes that priority's queue when it is first needed, and hands the
// jobs to it. submit looks up the queue, builds and registers one if the slot is empty, then
// passes the whole batch on; register_queue is also the way in for queues made elsewhere. Both run
// on the main thread and refuse once the worker is exiting.
std::string WorkerCore::main_thread_error(std::string_view phrase) {
  return gdx::format("JobWorker: {} on the main thread.", phrase);
}

std::uint64_t WorkerCore::submit(std::vector<gdx::Ref<Job>> jobs, JobPriority priority, bool park,
                                 const QueueSettings &settings) {
  QJ_MAIN_THREAD_ONLY_V(0, main_thread_error("Jobs must be submitted"));
  if (exiting()) {
    GDX_WARNING("JobWorker: Cannot enqueue a job while shutting down.");
    return 0;
  }
  // A share of our own: a hook of the jobs may free the worker.
  const std::shared_ptr<WorkerCore> self = shared_from_this();
  gdx::Ref<JobQueue> queue = queue_at(priority);
  if (queue.is_null()) {
    if (jobs.empty()) return 0;
    bool acceptable = false;
    // One acceptable job is enough to justify a queue: with two rejected jobs and one good one,
    // the queue is made and accept receives all three.
    for (const gdx::Ref<Job> &job : jobs) {
      if (!QueueCore::rejection(job)) {
        acceptable = true;
        break;
      }
    }
    if (!acceptable) {
      for (const gdx::Ref<Job> &job : jobs)
        if (const std::optional<std::string> reason = QueueCore::rejection(job))
          GDX_WARNING(gdx::format("JobWorker: {}.", *reason));
      return 0;
    }
    std::optional<DriverFactory> factory;
    {
      // Copied under the lock so that create runs without it.
      std::lock_guard lock(mutex_);
      factory = driver_factory_;
    }
    // A factory overrides the driver and thread count in settings; batch_size applies either way.
    std::unique_ptr<Driver> driver =
        factory ? factory->create(priority) : DriverFactory::builtin(settings.driver, settings.num_threads);
    queue = JobQueue::from_core(QueueCore::make(priority, settings.batch_size, std::move(driver)));
    if (queue.is_null()) return 0;
    if (!register_queue(queue)) {
      // The refused queue is in no table, so it must be stopped here.
      queue->shutdown();
      return 0;
    }
  }
  const std::shared_ptr<QueueCore> core = queue->core();
  return core->accept(queue, std::move(jobs), park);
}

bool WorkerCore::register_queue(const gdx::Ref<JobQueue> &queue) {
  QJ_MAIN_THREAD_ONLY_V(false, main_thread_error("Queues must be registered"));
  if (queue.is_null()) {
    GDX_WARNING("JobWorker: Cannot register a null queue.");
    return false;
  }
  const std::shared_ptr<QueueCore> core = queue->core();
  if (core->shared()->exiting()) {
    GDX_WARNING("JobWorker: Cannot register a stopped queue.");
    return false;
  }
  if (exiting()) {
    GDX_WARNING(gdx::format("JobWorker: Cannot register '{}' while shutting down.", core->id()));
    return false;
  }
  const auto slot = static_cast<std::size_t>(core->priority());
  bool taken = false;
  {
    std::lock_guard lock(mutex_);
    taken = !queues_[slot].is_null();
  }
  if (taken) {
    GDX_WARNING(gdx::format("JobWorker: Priority {} already has a registered queue.", slot));
    return false;
  }
  // Route and totals go in before the table does, so a queue found there already has both.
  core->set_route(route_for());
  core->set_stats(stats_);
  {
    std::lock_guard lock(mutex_);
    queues_[slot] = queue;
  }
  // Its tick admits the parked jobs every frame.
  const gdx::Object worker = worker_object();
  if (!worker.is_null()) worker.call(GDX_NAME("set_process"), true);
  return true;
}

}  // namespace qj
