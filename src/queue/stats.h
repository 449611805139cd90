// JobDeliveryStats: the running totals of a queue's main-thread delivery. A queue makes its own;
// a worker gives one to every queue it registers, so the totals of all of them add up in one
// place. Scripts only read them.
#pragma once

#include <cstdint>

#include "gdx/class.h"
#include "gdx/object.h"

namespace qj {

// Any thread may read (a shared bind); the additions are made on the main thread, each under a
// short exclusive bind (see DeliveryTotals).
class JobDeliveryStats : public gdx::Extension {
 public:
  std::int64_t get_delivered() const { return delivered_; }
  std::int64_t get_discarded() const { return discarded_; }
  std::int64_t get_dispatch_usec() const { return dispatch_usec_; }

 private:
  friend struct DeliveryTotals;
  std::int64_t delivered_ = 0;  // guarded by the object's bind
  std::int64_t discarded_ = 0;
  std::int64_t dispatch_usec_ = 0;
};

// The additions the queues make. Main thread; each takes the object's exclusive bind briefly, so
// a reader on another thread sees whole values. A null object is ignored.
struct DeliveryTotals {
  static void add_delivered(const gdx::Ref<JobDeliveryStats> &stats, std::int64_t n);
  static void add_discarded(const gdx::Ref<JobDeliveryStats> &stats, std::int64_t n);
  static void add_dispatch_usec(const gdx::Ref<JobDeliveryStats> &stats, std::int64_t usec);
  // delivered + discarded, under a shared bind.
  static std::int64_t finalized(const gdx::Ref<JobDeliveryStats> &stats);
};

}  // namespace qj
