/*
 * Implements the locked reads of a worker's queues and consumers, and the two steps that reach
 * back to the node. Readers copy what they need under the mutex and return the copy, so callers
 * can use queues and callables without holding it. The node is looked up by instance id on each
 * use, and a freed node comes back as a null object that callers must test for.
 */
#include "worker/core.h"

#include <utility>

#include "worker/class.h"

namespace qj {

Totals read_totals(const gdx::Ref<JobDeliveryStats> &stats) {
  // The totals are atomics, and the held reference keeps the object: no look-up, no bind.
  const JobDeliveryStats *s = stats.get();
  if (s == nullptr) return {};
  return Totals{s->get_delivered(), s->get_discarded(), s->get_dispatch_usec()};
}

WorkerCore::WorkerCore(gdx::ObjectId worker) : worker_(worker), stats_(gdx::make_ref<JobDeliveryStats>()) {}

WorkerCore::~WorkerCore() = default;

std::vector<gdx::Ref<JobQueue>> WorkerCore::queues() const {
  std::vector<gdx::Ref<JobQueue>> out;
  std::lock_guard lock(mutex_);
  for (const gdx::Ref<JobQueue> &queue : queues_)
    if (!queue.is_null()) out.push_back(queue);
  return out;
}

gdx::Ref<JobQueue> WorkerCore::queue_at(JobPriority priority) const {
  const auto slot = static_cast<std::size_t>(priority);
  // A value outside the three slots gives a null reference instead of an index past the array; a
  // negative one wraps to a large slot number and is caught here too.
  if (slot >= 3) return {};
  std::lock_guard lock(mutex_);
  return queues_[slot];
}

gdx::Dictionary WorkerCore::using_callables() const {
  std::vector<Consumer> copy;
  {
    // Only the copy is made under the lock; the Dictionary is filled afterwards, which keeps
    // engine calls outside it.
    std::lock_guard lock(mutex_);
    copy.reserve(consumers_.size());
    for (const auto &[key, consumer] : consumers_) copy.push_back(consumer);
  }
  gdx::Dictionary out;
  for (const Consumer &consumer : copy) out.set(gdx::Variant(consumer.id), gdx::Variant(consumer.method));
  return out;
}

bool WorkerCore::has_consumers() const {
  std::lock_guard lock(mutex_);
  return !consumers_.empty();
}

void WorkerCore::set_driver_factory(std::optional<DriverFactory> factory) {
  std::lock_guard lock(mutex_);
  // The swap leaves the former factory in the parameter, which is destroyed after the lock guard,
  // so its destructor never runs under the mutex.
  std::swap(driver_factory_, factory);
}

gdx::Object WorkerCore::worker_object() const {
  const gdx::Instance<JobWorker> instance = gdx::find<JobWorker>(worker_);
  return instance.is_alive() ? instance.object() : gdx::Object();
}

void WorkerCore::processing_off() const {
  const gdx::Object worker = worker_object();
  if (worker.is_null() || worker.has_script_method(GDX_NAME("_process"))) return;
  worker.call(GDX_NAME("set_process"), false);
}

}  // namespace qj
