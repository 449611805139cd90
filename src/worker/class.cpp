/*
 * Puts a scene-tree node in front of a shared core: most methods forward one call to it, while the
 * node itself keeps the property values and the statistics samplers. Single and array submissions,
 * enqueued or parked, all go through submit(), which checks the priority, copies the properties
 * and passes the jobs on. Engine notifications drive the lifecycle: entering and leaving the tree,
 * a tick per processed frame, and the stop at deletion. Shutdown, restart, flush, submission and
 * notification handling first copy the shared pointer, because a handler may free the node while
 * the core is still at work.
 */
#include "worker/class.h"

#include <algorithm>
#include <utility>

#include "core/main_thread.h"
#include "gdx/format.h"
#include "gdx/print.h"
#include "worker/singleton.h"

namespace qj {

namespace {

// The list keeps the array's length and order: three entries of which one is not a job give three
// references, one of them null.
std::vector<gdx::Ref<Job>> jobs_from(const gdx::Array &jobs) {
  std::vector<gdx::Ref<Job>> list;
  list.reserve(static_cast<std::size_t>(jobs.size()));
  // Entries that are not live jobs become null entries, which the queue refuses in its words.
  for (std::int64_t i = 0; i < jobs.size(); ++i) list.push_back(gdx::Ref<Job>::from_variant(jobs[i]));
  return list;
}

}  // namespace

// The core is given the instance id, not a pointer, so it can outlive this object. The samplers
// start at the current engine time, which makes the first rate cover the time since construction.
JobWorker::JobWorker() : core_(std::make_shared<WorkerCore>(id())), monitors_(Monitors::now_usec()) {}

JobWorker::~JobWorker() {
  try {
    if (MainThread::is_current()) return;  // the deletion's stop ran at PREDELETE
    // Freed on another thread: joins, discards and the release of the consumers belong to the
    // main thread, as for a queue released elsewhere.
    core_->hand_stop_to_main();
    // The deferred call runs after this object is gone, so it captures the id and the monitor ids
    // by value and never touches the worker.
    const gdx::ObjectId self = id();
    if (JobsSingleton::id() == self) {
      gdx::Callable::custom("JobWorker.forget", [self, ids = take_monitor_ids()](gdx::Args) {
        JobsSingleton::forget(self, ids);
        return gdx::Variant();
      }).call_deferred();
    }
  } catch (...) {
    // An engine callback: nothing crosses it.
  }
}

void JobWorker::set_driver_factory(std::optional<DriverFactory> factory) const {
  core_->set_driver_factory(std::move(factory));
}

void JobWorker::sample_dispatch() const {
  // This passes the running total; the sampler works out the growth since the previous frame
  // itself.
  monitors_.sample_dispatch(read_totals(core_->stats()).dispatch_usec);
}

void JobWorker::publish_monitors() const {
  monitors_.publish(self());
}

void JobWorker::withdraw_monitors() const {
  monitors_.withdraw();
}

std::vector<gdx::StringName> JobWorker::take_monitor_ids() const {
  return monitors_.take_ids();
}

bool JobWorker::register_queue(gdx::Ref<JobQueue> queue) const {
  return core_->register_queue(queue);
}

bool JobWorker::use(gdx::StringName job_id, gdx::Callable method) const {
  return core_->use(job_id, method);
}

void JobWorker::stop_using(gdx::StringName job_id) const {
  core_->stop_using(job_id);
}

void JobWorker::shutdown() {
  // The local copy keeps the core alive until the call returns, even if a handler run by the stop
  // frees this node and core_ with it.
  const std::shared_ptr<WorkerCore> core = core_;
  core->stop(false);
}

void JobWorker::restart() {
  const std::shared_ptr<WorkerCore> core = core_;
  core->restart();
}

std::int64_t JobWorker::flush() const {
  const std::shared_ptr<WorkerCore> core = core_;
  std::int64_t total = 0;
  // queues() returns a copy, so the core's lock is not held during a flush and a handler that
  // changes the worker's queues does not disturb this loop.
  for (const gdx::Ref<JobQueue> &queue : core->queues()) total += queue->flush();
  return total;
}

gdx::Ref<JobQueue> JobWorker::get_queue(JobPriority priority) const {
  return core_->queue_at(priority);
}

gdx::Dictionary JobWorker::get_queues() const {
  gdx::Dictionary out;
  // Only priorities that have a queue get a key, so a worker without queues gives an empty
  // Dictionary.
  for (const gdx::Ref<JobQueue> &queue : core_->queues())
    out.set(gdx::Variant(static_cast<std::int64_t>(queue->get_priority())), queue.variant());
  return out;
}

gdx::Dictionary JobWorker::get_using_callables() const {
  return core_->using_callables();
}

bool JobWorker::is_exiting() const {
  return core_->exiting();
}

gdx::Ref<JobDeliveryStats> JobWorker::get_stats() const {
  return core_->stats();
}

std::uint64_t JobWorker::submit(std::vector<gdx::Ref<Job>> jobs, std::int64_t priority, bool park) const {
  // Casting to unsigned lets one comparison check both ends of the range: -1 becomes 2^64 - 1 and
  // is refused like any value above HIGH.
  if (static_cast<std::uint64_t>(priority) > static_cast<std::uint64_t>(JobPriority::HIGH)) {
    GDX_WARNING(gdx::format("JobWorker: Invalid queue priority {}.", priority));
    return 0;
  }
  const std::shared_ptr<WorkerCore> core = core_;
  QueueSettings settings;
  {
    // The bind lasts for this block only and is released before the core runs, since the
    // submission may run handlers that need the worker. Without a bind nothing is submitted and
    // the count is 0.
    const gdx::SharedBind<JobWorker> bind = gdx::find<JobWorker>(id()).share("JobWorker");
    if (!bind) return 0;
    // The limits are applied before the unsigned casts: a batch size of -5 becomes 1 and a thread
    // count of -5 becomes 0, where a bare cast would wrap to a huge number.
    settings.batch_size = static_cast<std::uint64_t>(std::max<std::int64_t>(bind->batch_size_, 1));
    settings.num_threads = static_cast<std::uint64_t>(std::max<std::int64_t>(bind->num_threads_, 0));
    settings.driver = bind->driver_;
  }
  return core->submit(std::move(jobs), static_cast<JobPriority>(priority), park, settings);
}

bool JobWorker::enqueue(gdx::Ref<Job> job, std::int64_t priority) const {
  // One job went in exactly when the count is 1; a refused priority gives 0 and so false.
  return submit({std::move(job)}, priority, false) == 1;
}

bool JobWorker::park(gdx::Ref<Job> job, std::int64_t priority) const {
  return submit({std::move(job)}, priority, true) == 1;
}

std::int64_t JobWorker::enqueue_array(gdx::Array jobs, std::int64_t priority) const {
  return static_cast<std::int64_t>(submit(jobs_from(jobs), priority, false));
}

std::int64_t JobWorker::park_array(gdx::Array jobs, std::int64_t priority) const {
  return static_cast<std::int64_t>(submit(jobs_from(jobs), priority, true));
}

void JobWorker::on_notification(std::int32_t what) {
  // Everything below may run handlers that free this worker: it works on the core and on ids.
  const std::shared_ptr<WorkerCore> core = core_;
  const gdx::ObjectId self_id = id();
  switch (what) {
    case QGD_NOTIFICATION_ENTER_TREE:
      core->enter_tree();
      break;
    case QGD_NOTIFICATION_EXIT_TREE:
      core->exit_tree();
      break;
    case QGD_NOTIFICATION_PROCESS: {
      // The tick may free the worker, so the node is looked up again by id before its sampler is
      // used, and the branch ends if it is gone.
      const bool keep = core->tick();
      {
        const gdx::SharedBind<JobWorker> bind = gdx::find<JobWorker>(self_id).share("JobWorker");
        if (!bind) return;
        bind->sample_dispatch();
      }
      // tick() returns false when the worker is stopped or has no queue; frames have nothing to do
      // then, so processing is switched off.
      if (!keep) core->processing_off();
      break;
    }
    case QGD_NOTIFICATION_PREDELETE:
      if (MainThread::is_current()) {
        // The monitor ids are taken while the object still exists. The stop that follows is
        // silent, so a node in deletion emits no "stopping" signal.
        JobsSingleton::forget(self_id, take_monitor_ids());
        core->stop(true);
      } else if (self().call(GDX_NAME("is_inside_tree")).to_bool()) {
        // The engine refuses to free a node of the tree from another thread: nothing changes.
        GDX_ERROR(WorkerCore::main_thread_error("Shutdown must run"));
      }
      // Otherwise the deletion goes on, and the destructor hands the stop to the main thread.
      break;
    default:
      break;
  }
}

}  // namespace qj
