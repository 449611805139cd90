// Manual mode and job selection: run a chosen job now, list the jobs nothing has claimed, take
// one back.
#include "core/main_thread_check.h"
#include "gdx/format.h"
#include "gdx/print.h"
#include "queue/core.h"

namespace qj {

bool QueueCore::run_queued(const gdx::Ref<JobQueue> &queue, const gdx::Ref<Job> &job) {
  QJ_MAIN_THREAD_ONLY_V(false, main_thread_error("run a job"));
  const std::shared_ptr<QueueCore> self = shared_from_this();
  if (driver_->claims_jobs()) {
    GDX_WARNING(gdx::format("JobQueue: '{}' runs its own jobs. Only a MANUAL queue runs a chosen one.", id_));
    return false;
  }
  const Key key = job.id().value;
  const bool claimed = shared_->claim_key(key);
  if (claimed) runner_->execute_isolated(key);
  if (!shared_->shutdown_pending().load()) {
    if (claimed) flush(queue);
    return claimed;
  }
  // The chosen job (or a handler) asked for a shutdown while it ran inline: complete it now.
  shared_->shutdown_pending().store(false);
  shutdown(queue);
  return claimed;
}

std::vector<gdx::Ref<Job>> QueueCore::queued_jobs() {
  QJ_MAIN_THREAD_ONLY_V({}, main_thread_error("list its waiting jobs"));
  std::vector<gdx::Ref<Job>> jobs;
  for (const Key key : shared_->queued_keys()) {
    auto it = owned_.find(key);
    if (it != owned_.end()) jobs.push_back(it->second);
  }
  return jobs;
}

bool QueueCore::withdraw(const gdx::Ref<Job> &job) {
  QJ_MAIN_THREAD_ONLY_V(false, main_thread_error("withdraw a job"));
  const Key key = job.id().value;
  if (!shared_->withdraw(key)) return false;
  gdx::Ref<Job> taken;
  if (auto it = owned_.find(key); it != owned_.end()) {
    taken = std::move(it->second);
    owned_.erase(it);
  }
  job->set_status(JobStatus::WAITING);
  return true;
}

}  // namespace qj
