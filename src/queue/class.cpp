/*
 * Wraps one QueueCore in a script object and forwards script calls to it. The create calls build a
 * core first, and from_core passes it to the constructor through a thread-local pointer, because
 * make_ref takes no arguments here. Submissions, single or in arrays, meet in the core's accept,
 * which starts the driver on its first call. Calls that can run handlers first take their own
 * references to the object and the core, so a handler that drops the queue cannot free either one
 * midway.
 */
#include "queue/class.h"

#include <algorithm>
#include <utility>

#include "core/main_thread_check.h"
#include "drivers/factory.h"

namespace qj {

namespace {

// The core from_core hands to the constructor it is about to run on this thread. A plain
// pointer to from_core's own value: a thread_local with a destructor may run it after MinGW's
// thread runtime has freed the thread's TLS block.
thread_local std::shared_ptr<QueueCore> *prepared_core = nullptr;

std::shared_ptr<QueueCore> default_core() {
  return QueueCore::make(JobPriority::NORMAL, 64, DriverFactory::builtin(JobDriverKind::GODOT_THREADS, 4));
}

gdx::Ref<JobQueue> made_with(JobPriority priority, JobDriverKind kind, std::int64_t batch_size,
                             std::int64_t num_threads) {
  // Clamped while still signed: a batch size of -1 becomes 1, where a bare cast would make it 2^64
  // - 1.
  const auto batch = static_cast<std::uint64_t>(std::max<std::int64_t>(batch_size, 1));
  // Zero passes through to the driver factory; negative counts become zero.
  const auto threads = static_cast<std::uint64_t>(std::max<std::int64_t>(num_threads, 0));
  return JobQueue::from_core(QueueCore::make(priority, batch, DriverFactory::builtin(kind, threads)));
}

}  // namespace

// The exchange empties from_core's own pointer, so a prepared core goes to one object only. A
// further JobQueue built during the same call gets a default core.
JobQueue::JobQueue()
    : core_(prepared_core && *prepared_core ? std::exchange(*prepared_core, nullptr) : default_core()) {}

JobQueue::~JobQueue() {
  try {
    if (core_) core_->release_owner();
  } catch (...) {
    // An engine callback: nothing crosses it.
  }
}

gdx::Ref<JobQueue> JobQueue::from_core(std::shared_ptr<QueueCore> core) {
  if (!core) return {};
  // The previous pointer is kept so that a from_core nested in another hands the outer call its
  // own core back.
  std::shared_ptr<QueueCore> *const outer = std::exchange(prepared_core, &core);
  gdx::Ref<JobQueue> queue = gdx::make_ref<JobQueue>();
  // Must happen before returning: `core` is a parameter, and the pointer would dangle for the next
  // constructor on this thread.
  prepared_core = outer;
  // Not taken when the object could not be made: `core` is released here instead.
  return queue;
}

std::pair<gdx::Ref<JobQueue>, std::shared_ptr<QueueCore>> JobQueue::find(std::uint64_t id) {
  // Zero is the owner cell's value until the queue's first submission.
  if (id == 0) return {};
  const gdx::Instance<JobQueue> instance = gdx::find<JobQueue>(gdx::ObjectId(id));
  gdx::SharedBind<JobQueue> bind = instance.share("JobQueue");
  if (!bind) return {};
  gdx::Ref<JobQueue> queue = gdx::Ref<JobQueue>::from_object(instance.object());
  if (queue.is_null()) return {};
  // The core is copied while the bind is still held; the locals go only after the returned pair is
  // built.
  return {std::move(queue), bind->core_};
}

gdx::Ref<JobQueue> JobQueue::self_ref() const {
  return gdx::Ref<JobQueue>::from_object(self());
}

gdx::TypedArray<gdx::Ref<Job>> JobQueue::queued_jobs() const {
  const std::shared_ptr<QueueCore> core = core_;
  gdx::TypedArray<gdx::Ref<Job>> out;
  for (const gdx::Ref<Job> &job : core->queued_jobs()) out.push_back(job.variant());
  return out;
}

bool JobQueue::run_queued(gdx::Ref<Job> job) const {
  if (job.is_null()) return false;
  const gdx::Ref<JobQueue> queue = self_ref();
  const std::shared_ptr<QueueCore> core = core_;
  return core->run_queued(queue, job);
}

bool JobQueue::withdraw(gdx::Ref<Job> job) const {
  if (job.is_null()) return false;
  const std::shared_ptr<QueueCore> core = core_;
  return core->withdraw(job);
}

gdx::Ref<JobQueue> JobQueue::create(JobPriority priority, std::int64_t batch_size, std::int64_t num_threads) {
  return made_with(priority, JobDriverKind::GODOT_THREADS, batch_size, num_threads);
}

gdx::Ref<JobQueue> JobQueue::create_with_driver(JobPriority priority, JobDriverKind driver,
                                                std::int64_t batch_size, std::int64_t num_threads) {
  return made_with(priority, driver, batch_size, num_threads);
}

bool JobQueue::enqueue(gdx::Ref<Job> job) const {
  const gdx::Ref<JobQueue> queue = self_ref();
  // A list of one, so a count of 1 means taken. A null job is not filtered here: accept refuses it
  // with a warning and the result is false.
  return core_->accept(queue, {std::move(job)}, false) == 1;
}

bool JobQueue::park(gdx::Ref<Job> job) const {
  const gdx::Ref<JobQueue> queue = self_ref();
  return core_->accept(queue, {std::move(job)}, true) == 1;
}

// Order is kept. For [job, 5, job] with two different, acceptable jobs, the list is job, null, job
// and the result is 2.
std::uint64_t JobQueue::accept_array(const gdx::Array &jobs, bool park) const {
  // The size is asked once: the array cannot change while this loop reads it.
  const std::int64_t n = jobs.size();
  std::vector<gdx::Ref<Job>> list;
  list.reserve(static_cast<std::size_t>(n));
  // Entries that are not jobs become null entries, refused with the queue's warning.
  for (std::int64_t i = 0; i < n; ++i) list.push_back(gdx::Ref<Job>::from_variant(jobs[i]));
  const gdx::Ref<JobQueue> queue = self_ref();
  return core_->accept(queue, std::move(list), park);
}

std::int64_t JobQueue::enqueue_array(gdx::Array jobs) const {
  return static_cast<std::int64_t>(accept_array(jobs, false));
}

std::int64_t JobQueue::park_array(gdx::Array jobs) const {
  return static_cast<std::int64_t>(accept_array(jobs, true));
}

void JobQueue::admit_parked() const {
  core_->admit_parked();
}

std::int64_t JobQueue::size() const {
  return static_cast<std::int64_t>(core_->shared()->size());
}

std::int64_t JobQueue::parked_count() const {
  return static_cast<std::int64_t>(core_->shared()->parked_count());
}

std::int64_t JobQueue::running_count() const {
  return static_cast<std::int64_t>(core_->shared()->running_count());
}

std::int64_t JobQueue::pending_result_count() const {
  return static_cast<std::int64_t>(core_->shared()->pending_result_count());
}

void JobQueue::shutdown() const {
  // Held to the end: if a handler dropped the last reference, the destructor would call
  // release_owner in the middle of this shutdown.
  const gdx::Ref<JobQueue> queue = self_ref();
  const std::shared_ptr<QueueCore> core = core_;
  core->shutdown(queue);
}

gdx::Ref<JobQueue> JobQueue::recreate() const {
  QJ_MAIN_THREAD_ONLY_V({}, core_->main_thread_error("be recreated"));
  // Only the priority, batch size and a recreated driver carry over. Jobs, totals and a worker's
  // route stay with the old core, which this call does not shut down.
  return from_core(QueueCore::make(core_->priority(), core_->batch_size(), core_->driver().recreate()));
}

std::int64_t JobQueue::flush() const {
  const gdx::Ref<JobQueue> queue = self_ref();
  const std::shared_ptr<QueueCore> core = core_;
  return core->flush(queue);
}

// An empty string means the job itself is acceptable. No queue is consulted, so one that is
// shutting down still refuses it.
gdx::String JobQueue::job_rejection(gdx::Ref<Job> job) {
  const std::optional<std::string> reason = QueueCore::rejection(job);
  return reason ? gdx::String(*reason) : gdx::String();
}

gdx::String JobQueue::priority_name(JobPriority priority) {
  // The qualifier is needed: unqualified, the name finds this member, which would call itself
  // without end.
  return gdx::String(qj::priority_name(priority));
}

// The descriptive text built by make_id, such as "JobQueue: Normal 64x4", not the instance id that
// find takes.
gdx::String JobQueue::get_id() const {
  return gdx::String(core_->id());
}

}  // namespace qj
