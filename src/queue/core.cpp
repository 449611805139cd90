#include "queue/core.h"

#include <utility>

#include "core/main_thread_check.h"
#include "gdx/format.h"
#include "gdx/print.h"
#include "job/execute.h"
#include "queue/class.h"
#include "queue/delivery.h"
#include "trace/sink.h"

namespace qj {

namespace {

std::string make_id(JobPriority priority, std::uint64_t batch_size, const Driver &driver) {
  switch (driver.kind()) {
    case JobDriverKind::GODOT_THREADS:
      return gdx::format("JobQueue: {} {}x{}", priority_name(priority), batch_size, driver.executor_count());
    case JobDriverKind::MAIN_THREAD:
      return gdx::format("DeferredJobQueue: {} {}", priority_name(priority), batch_size);
    default: {
      const std::uint64_t count = driver.executor_count();
      return gdx::format("JobQueue: {} {}x{} ({})", priority_name(priority), batch_size, count,
                         driver.label());
    }
  }
}

}  // namespace

std::string_view priority_name(JobPriority priority) {
  switch (priority) {
    case JobPriority::LOW:
      return "Low";
    case JobPriority::HIGH:
      return "High";
    default:
      return "Normal";
  }
}

QueueCore::QueueCore(JobPriority priority, std::uint64_t batch_size, std::unique_ptr<Driver> driver)
    : owner_(std::make_shared<QueueOwner>()),
      batch_size_(batch_size == 0 ? 1 : batch_size),
      priority_(priority),
      driver_kind_(driver->kind()),
      executor_count_(driver->executor_count()),
      id_(make_id(priority, batch_size_, *driver)),
      driver_(std::move(driver)),
      stats_(gdx::make_ref<JobDeliveryStats>()) {
  // Both function values hold the owner cell only: never the core, never the object.
  shared_ = std::make_shared<QueueShared>(
      [owner = owner_] { DispatchCall::schedule(owner->id.load(std::memory_order_acquire)); });
  runner_ = std::make_shared<Runner>(shared_, &Execution::run,
                                     [owner = owner_] { finish_deferred_shutdown(owner); });
}

std::shared_ptr<QueueCore> QueueCore::make(JobPriority priority, std::uint64_t batch_size,
                                           std::unique_ptr<Driver> driver) {
  if (!driver) return nullptr;
  return std::shared_ptr<QueueCore>(new QueueCore(priority, batch_size, std::move(driver)));
}

QueueCore::~QueueCore() = default;

gdx::Ref<JobDeliveryStats> QueueCore::stats() const {
  std::lock_guard lock(stats_mutex_);
  return stats_;
}

void QueueCore::set_stats(gdx::Ref<JobDeliveryStats> stats) {
  gdx::Ref<JobDeliveryStats> former;
  {
    std::lock_guard lock(stats_mutex_);
    former = std::exchange(stats_, std::move(stats));
  }
  // former is released here, after the lock.
}

void QueueCore::set_route(std::shared_ptr<const BatchRoute> route) {
  std::shared_ptr<const BatchRoute> former = std::exchange(route_, std::move(route));
}

std::string QueueCore::main_thread_error(std::string_view op) const {
  return gdx::format("JobQueue: '{}' can only {} on the main thread.", id_, op);
}

std::optional<std::string> QueueCore::rejection(const gdx::Ref<Job> &job) {
  if (job.is_null()) return std::string("Cannot enqueue a null job");
  const Job::Shape shape = job->shape();
  if (!shape.has_id) return std::string("Cannot enqueue a job without an id");
  const JobStatus status = job->status();
  if (job->in_completion() || status == JobStatus::QUEUED || status == JobStatus::POSTED ||
      status == JobStatus::DISPATCHED)
    return gdx::format("Job '{}' is already active with status {}", job->id_name(),
                       static_cast<int>(job->status()));
  // A CPU job needs no device: nothing more to ask.
  if (shape.kind == JobKind::CPU) return std::nullopt;
  return job->device_rejection();
}

void QueueCore::start(const gdx::Ref<JobQueue> &queue) {
  started_ = true;
  // In use for the whole step: a sink that submits while the owner is registered leaves its
  // count in pending_notify instead of notifying a driver that has not started.
  DriverUse use(*this);
  owner_->id.store(queue.id().value, std::memory_order_release);
  Trace::register_owner(queue.object(), id_);
  // A sink that shut the queue down meanwhile: no executor may start that nobody would join.
  if (shared_->exiting()) return;
  const std::optional<DriverError> error =
      driver_->start(runner_, ExecutorConfig{.queue_id = id_, .priority = priority_});
  if (error) {
    GDX_ERROR(gdx::format("JobQueue: '{}' could not start: {}", id_, error->text()));
    shared_->stop();
  }
}

std::uint64_t QueueCore::accept(const gdx::Ref<JobQueue> &queue, std::vector<gdx::Ref<Job>> jobs, bool park) {
  QJ_MAIN_THREAD_ONLY_V(0, gdx::format("JobQueue: Jobs must be submitted to '{}' on the main thread.", id_));
  // A share of our own: a hook or sink that releases the queue cannot free the core under us.
  const std::shared_ptr<QueueCore> self = shared_from_this();
  if (!started_) start(queue);
  std::vector<Key> keys;
  keys.reserve(jobs.size());
  for (gdx::Ref<Job> &job : jobs) {
    if (shared_->exiting()) {
      const std::string what =
          job.is_null() ? std::string("a null job") : gdx::format("'{}'", job->id_name());
      GDX_WARNING(gdx::format("JobQueue: Cannot enqueue {} while '{}' is shutting down.", what, id_));
      continue;
    }
    if (const std::optional<std::string> reason = rejection(job)) {
      GDX_WARNING(gdx::format("JobQueue: '{}' refused a job. {}.", id_, *reason));
      continue;
    }
    // Owned before its cycle begins: a sink that shuts the queue down from begin_cycle finds the
    // job and discards it with the rest.
    const Key key = job.id().value;
    keys.push_back(key);
    gdx::Ref<Job> former = std::exchange(owned_[key], job);
    Job::begin_cycle(job);
  }
  jobs.clear();
  // A shutdown nested in the loop (a sink or hook) has discarded what it found: hand on only the
  // keys the queue still owns, so none is left behind in the lists of a stopped queue.
  if (shared_->exiting()) std::erase_if(keys, [this](Key key) { return !owned_.contains(key); });
  const std::uint64_t n = keys.empty() ? 0 : shared_->accept(keys, park);
  if (!park) pending_notify_ += n;
  // Also for a park, or nothing taken: counts a nested call left while the driver was in use.
  if (pending_notify_ > 0 || shared_->shutdown_pending().load()) notify_step();
  return n;
}

void QueueCore::notify_step() {
  if (driver_uses_ == 0) {
    DriverUse use(*this);
    for (;;) {
      const std::uint64_t n = std::exchange(pending_notify_, 0);
      if (n == 0) break;
      // A joined driver is never notified again; the stopped queue claims nothing anyway.
      if (!shared_->exiting()) driver_->notify(n);
    }
    if (shared_->shutdown_pending().load()) runner_->finish_pending_shutdown();
  }
}

void QueueCore::admit_parked() {
  QJ_MAIN_THREAD_ONLY(main_thread_error("admit parked jobs"));
  if (shared_->exiting()) return;
  const std::shared_ptr<QueueCore> self = shared_from_this();
  const std::uint64_t n = shared_->admit_parked();
  if (n == 0) return;
  pending_notify_ += n;
  notify_step();
}

std::vector<gdx::Ref<Job>> QueueCore::take_owned(const std::vector<Key> &keys) {
  std::vector<gdx::Ref<Job>> jobs;
  jobs.reserve(keys.size());
  for (const Key key : keys) {
    auto it = owned_.find(key);
    if (it == owned_.end()) continue;
    jobs.push_back(std::move(it->second));
    owned_.erase(it);
  }
  return jobs;
}

}  // namespace qj
