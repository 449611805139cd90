// Queue shutdown: join the executors, wait for lane jobs, discard what the queue still holds;
// the put-off shutdown and the release of a queue object.
#include <utility>

#include "core/main_thread_check.h"
#include "gdx/callable.h"
#include "gdx/format.h"
#include "gdx/print.h"
#include "queue/class.h"
#include "render/source.h"
#include "trace/sink.h"

namespace qj {

namespace {

// A span only for a shutdown that has its queue object (a release has none).
std::int64_t begin_wait(const gdx::Ref<JobQueue> &queue, std::string_view operation) {
  if (queue.is_null()) return 0;
  return Trace::begin(queue.object(), operation, JobTraceKind::WAIT, 0);
}

void end_wait(const gdx::Ref<JobQueue> &queue, std::int64_t span) {
  if (!queue.is_null()) Trace::end(span);
}

}  // namespace

void QueueCore::shutdown(const gdx::Ref<JobQueue> &queue) {
  QJ_MAIN_THREAD_ONLY(gdx::format("JobQueue: '{}' must be shut down on the main thread.", id_));
  const std::shared_ptr<QueueCore> self = shared_from_this();
  if (join_executors(queue)) return;
  discard_retained();
}

bool QueueCore::join_executors(const gdx::Ref<JobQueue> &queue) {
  shared_->stop();
  if (runner_->main_depth() == 0) {
    const std::int64_t join_span = begin_wait(queue, "shutdown join");
    bool draining = false;
    {
      DriverUse use(*this);
      draining = driver_->join();
    }
    end_wait(queue, join_span);
    if (!draining) {
      if (shared_->running_count() > 0) {
        const std::int64_t span = begin_wait(queue, "render completion wait");
        // In slices with the rendering server flushed between them: a lane job blocked in a
        // rendering-server getter goes on only after the main thread's flush.
        ServerFlush::wait_in_slices(
            [&](std::chrono::steady_clock::duration slice) { return shared_->wait_quiet(slice, false); });
        end_wait(queue, span);
      }
      return false;
    }
  }
  shared_->shutdown_pending().store(true);
  return true;
}

void QueueCore::discard_retained() {
  if (shared_->shutdown_pending().load()) return;
  const std::shared_ptr<QueueCore> self = shared_from_this();
  std::vector<gdx::Ref<Job>> jobs = take_owned(shared_->retire());
  for (auto &[key, job] : owned_) jobs.push_back(std::move(job));
  owned_.clear();
  for (gdx::Ref<Job> &job : delivery_.take_rest()) jobs.push_back(std::move(job));
  if (jobs.empty()) return;
  DeliveryTotals::add_discarded(stats(), static_cast<std::int64_t>(jobs.size()));
  for (gdx::Ref<Job> &job : jobs) {
    job->finalize(false, job);
    job.reset();
  }
}

void finish_deferred_shutdown(const std::shared_ptr<QueueOwner> &owner) {
  std::shared_ptr<QueueCore> core;
  gdx::Ref<JobQueue> queue;
  {
    // A core whose object went while its shutdown was put off completes that shutdown here.
    std::lock_guard lock(owner->mutex);
    core = std::exchange(owner->orphan, nullptr);
  }
  if (!core) std::tie(queue, core) = JobQueue::find(owner->id.load(std::memory_order_acquire));
  if (!core) return;
  core->shared()->shutdown_pending().store(false);
  core->shutdown(queue);
  // Put off once more (a job of it still runs inline): keep it until the next try.
  if (queue.is_null() && core->shared()->shutdown_pending().load()) {
    std::lock_guard lock(owner->mutex);
    owner->orphan = core;
  }
}

void QueueCore::release_owner() {
  if (MainThread::is_current()) {
    shutdown({});
    if (shared_->shutdown_pending().load()) {
      // The put-off shutdown would find no object: it finds this core in the owner cell instead.
      std::lock_guard lock(owner_->mutex);
      owner_->orphan = shared_from_this();
    }
    return;
  }
  // Another thread dropped the last reference: stop, let every executor see it now, and leave the
  // join and the discard to the main thread.
  shared_->stop();
  runner_->wake(executor_count_ == 0 ? 1 : executor_count_);
  const std::shared_ptr<QueueCore> core = shared_from_this();
  // A failure here is the binding's to report, with the callable's name.
  const gdx::Callable call = gdx::Callable::custom("JobQueue.release", [core](gdx::Args) {
    core->shutdown({});
    if (core->shared()->shutdown_pending().load()) {
      std::lock_guard lock(core->owner()->mutex);
      core->owner()->orphan = core;
    }
    return gdx::Variant();
  });
  call.call_deferred();
}

}  // namespace qj
