// JobDeliveryStats: the running totals of a queue's main-thread delivery. A queue makes its own;
// a worker gives one to every queue it registers, so the totals of all of them add up in one
// place. Scripts only read them.
#pragma once

#include <atomic>
#include <cstdint>

#include "gdx/class.h"
#include "gdx/object.h"

namespace qj {

// Any thread may read; the additions are made on the main thread (see DeliveryTotals). Each total
// is an atomic, so a reader on another thread sees whole values without a bind.
class JobDeliveryStats : public gdx::Extension {
 public:
  std::int64_t get_delivered() const { return delivered_.load(std::memory_order_relaxed); }
  std::int64_t get_discarded() const { return discarded_.load(std::memory_order_relaxed); }
  std::int64_t get_dispatch_usec() const { return dispatch_usec_.load(std::memory_order_relaxed); }

 private:
  friend struct DeliveryTotals;
  std::atomic<std::int64_t> delivered_{0};
  std::atomic<std::int64_t> discarded_{0};
  std::atomic<std::int64_t> dispatch_usec_{0};
};

// The additions the queues make. Main thread; the caller's reference keeps the object alive, so
// an addition needs no bind (one per delivered job would cost more than the job's own work). A
// null object is ignored.
struct DeliveryTotals {
  static void add_delivered(const gdx::Ref<JobDeliveryStats> &stats, std::int64_t n);
  static void add_discarded(const gdx::Ref<JobDeliveryStats> &stats, std::int64_t n);
  static void add_dispatch_usec(const gdx::Ref<JobDeliveryStats> &stats, std::int64_t usec);
  // delivered + discarded, under a shared bind.
  static std::int64_t finalized(const gdx::Ref<JobDeliveryStats> &stats);
};

}  // namespace qj
