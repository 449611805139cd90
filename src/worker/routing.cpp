// Batch consumers by job id, and the route every registered queue gets: it holds the worker's
// instance id only, so a queue never keeps its worker alive and a worker that is gone is skipped.
#include <utility>

#include "core/main_thread_check.h"
#include "gdx/format.h"
#include "gdx/print.h"
#include "queue/delivery.h"
#include "worker/class.h"
#include "worker/core.h"

namespace qj {

namespace {

// The worker's core, found by id; null when no live JobWorker has it.
std::shared_ptr<WorkerCore> core_of(gdx::ObjectId worker) {
  const gdx::SharedBind<JobWorker> bind = gdx::find<JobWorker>(worker).share("JobWorker");
  if (!bind) return nullptr;
  return bind->core();
}

}  // namespace

bool WorkerCore::use(const gdx::StringName &job_id, const gdx::Callable &method) {
  QJ_MAIN_THREAD_ONLY_V(false, main_thread_error("Batch consumers must be registered"));
  if (!method.is_valid()) {
    GDX_WARNING(gdx::format("JobWorker: Cannot register an invalid callable for '{}'.", job_id));
    return false;
  }
  Consumer former;
  {
    std::lock_guard lock(mutex_);
    Consumer &slot = consumers_[job_id.utf8()];
    former = std::exchange(slot, Consumer{job_id, method});
  }
  // former is released here, after the lock.
  return true;
}

void WorkerCore::stop_using(const gdx::StringName &job_id) {
  QJ_MAIN_THREAD_ONLY(main_thread_error("Batch consumers must be removed"));
  Consumer removed;
  std::lock_guard lock(mutex_);
  auto it = consumers_.find(job_id.utf8());
  if (it == consumers_.end()) return;
  removed = std::move(it->second);
  consumers_.erase(it);
  // The lock goes before removed (declared first): a callable's release may run script.
}

std::shared_ptr<const BatchRoute> WorkerCore::route_for() const {
  auto route = std::make_shared<BatchRoute>();
  const gdx::ObjectId worker = worker_;
  route->consume = [worker](const gdx::StringName &job_id, const gdx::Array &jobs) {
    on_batch(worker, job_id, jobs);
  };
  route->wants_batches = [worker] { return wants_batches(worker); };
  return route;
}

void WorkerCore::on_batch(gdx::ObjectId worker, const gdx::StringName &job_id, const gdx::Array &batch) {
  const std::shared_ptr<WorkerCore> core = core_of(worker);
  if (!core) return;
  const std::uint64_t generation = core->generation();
  if (const gdx::Object object = core->worker_object(); !object.is_null())
    object.emit_signal(GDX_NAME("batched"), job_id, batch);
  // A stop or a restart during the signal's handlers: the batch does not reach the consumer.
  if (core->generation() != generation || core->exiting()) return;
  gdx::Callable method;
  {
    std::lock_guard lock(core->mutex_);
    auto it = core->consumers_.find(job_id.utf8());
    if (it == core->consumers_.end()) return;
    method = it->second.method;
  }
  if (!method.is_valid()) {
    Consumer removed;
    {
      std::lock_guard lock(core->mutex_);
      auto it = core->consumers_.find(job_id.utf8());
      if (it != core->consumers_.end() && gdx::Variant(it->second.method) == gdx::Variant(method)) {
        removed = std::move(it->second);
        core->consumers_.erase(it);
      }
    }
    GDX_WARNING(gdx::format("JobWorker: Removed invalid batch consumer for '{}'.", job_id));
    return;
  }
  // A batched handler may have submitted a job of the batch again: the consumer gets the rest.
  const gdx::TypedArray<gdx::Ref<Job>> remaining = still_completed(batch);
  if (remaining.empty()) return;
  method.call(remaining);
}

bool WorkerCore::wants_batches(gdx::ObjectId worker) {
  const std::shared_ptr<WorkerCore> core = core_of(worker);
  if (!core) return false;
  if (core->has_consumers()) return true;
  const gdx::Object object = core->worker_object();
  return !object.is_null() && object.signal_connections(GDX_NAME("batched")).size() > 0;
}

}  // namespace qj
