// Worker job selection: the queue that holds a chosen job, and listings over every queue,
// lowest priority first.
#include "core/main_thread_check.h"
#include "worker/class.h"

namespace qj {

gdx::Ref<JobQueue> JobWorker::queue_holding(const gdx::Ref<Job> &job, std::string_view phrase) const {
  QJ_MAIN_THREAD_ONLY_V({}, WorkerCore::main_thread_error(phrase));
  if (job.is_null()) return {};
  for (const gdx::Ref<JobQueue> &queue : core_->queues())
    if (queue->core()->holds(job)) return queue;
  return {};
}

gdx::TypedArray<gdx::Ref<Job>> JobWorker::queued_jobs() const {
  QJ_MAIN_THREAD_ONLY_V({}, WorkerCore::main_thread_error("Waiting jobs can only be listed"));
  gdx::TypedArray<gdx::Ref<Job>> out;
  for (const gdx::Ref<JobQueue> &queue : core_->queues())
    for (const gdx::Ref<Job> &job : queue->core()->queued_jobs()) out.push_back(job.variant());
  return out;
}

bool JobWorker::run_queued(gdx::Ref<Job> job) {
  // Registered unbound: the chosen job's handlers may set the worker's properties or free it.
  gdx::Ref<JobQueue> queue;
  {
    const gdx::SharedBind<JobWorker> bind = gdx::find<JobWorker>(id()).share("JobWorker");
    if (!bind) return false;
    queue = queue_holding(job, "A chosen job can only run");
  }
  if (queue.is_null()) return false;
  return queue->run_queued(job);
}

bool JobWorker::withdraw(gdx::Ref<Job> job) const {
  const gdx::Ref<JobQueue> queue = queue_holding(job, "Jobs can only be withdrawn");
  if (queue.is_null()) return false;
  return queue->withdraw(job);
}

}  // namespace qj
