/*
 * Adds to a queue's delivery totals and publishes them to scripts. The adders share one helper
 * that is told which atomic to raise. The sum from finalized() lets QueueCore::flush() subtract a
 * reading taken before its work from one taken after it.
 */
#include "queue/stats.h"

namespace qj {

namespace {

// The totals only grow: plain 64-bit additions that wrap rather than overflow (an atomic's
// addition wraps too).
std::int64_t grown(std::int64_t total, std::int64_t n) {
  // Unsigned addition wraps by definition, where signed overflow would be undefined; 5 delivered
  // and 2 discarded simply give 7.
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(total) + static_cast<std::uint64_t>(n));
}

// Access is checked where a member is named, so the befriended DeliveryTotals names the private
// totals and this free function only receives the pointer.
void add(const gdx::Ref<JobDeliveryStats> &stats, std::atomic<std::int64_t> JobDeliveryStats::*total,
         std::int64_t n) {
  if (JobDeliveryStats *s = stats.get()) (s->*total).fetch_add(n, std::memory_order_relaxed);
}

}  // namespace

void DeliveryTotals::add_delivered(const gdx::Ref<JobDeliveryStats> &stats, std::int64_t n) {
  add(stats, &JobDeliveryStats::delivered_, n);
}

void DeliveryTotals::add_discarded(const gdx::Ref<JobDeliveryStats> &stats, std::int64_t n) {
  add(stats, &JobDeliveryStats::discarded_, n);
}

void DeliveryTotals::add_dispatch_usec(const gdx::Ref<JobDeliveryStats> &stats, std::int64_t usec) {
  add(stats, &JobDeliveryStats::dispatch_usec_, usec);
}

std::int64_t DeliveryTotals::finalized(const gdx::Ref<JobDeliveryStats> &stats) {
  // The totals are atomics, and the held reference keeps the object: no look-up, no bind.
  const JobDeliveryStats *s = stats.get();
  return s != nullptr ? grown(s->get_delivered(), s->get_discarded()) : 0;
}

// The name is both pasted and turned into a string: QJ_TOTAL(delivered, ...) needs a getter called
// get_delivered. No setter is passed with the property.
#define QJ_TOTAL(name, text)                           \
  .method<&JobDeliveryStats::get_##name>("get_" #name) \
      .property(#name, "get_" #name)                   \
      .usage(QGD_USAGE_NONE)                           \
      .doc_default(0)                                  \
      .doc(text)

GDX_CLASS(JobDeliveryStats, "RefCounted", gdx::Level::Core)
    .instantiable()
    .doc("Running totals of a queue's main-thread delivery.",
         "The totals are read-only outside the queues that add to them. A [JobWorker] gives every queue it "
         "registers its own totals, so that they survive [method JobWorker.restart].")
    // clang-format off
    QJ_TOTAL(delivered, "Jobs whose completion was delivered.")
    QJ_TOTAL(discarded, "Jobs finalized without delivery: work dropped by shutdown, and completions suppressed by [method Job._should_deliver].")
    QJ_TOTAL(dispatch_usec, "Microseconds spent in result dispatch, including completion handlers and batch consumers.")
    // clang-format on
    ;

#undef QJ_TOTAL

}  // namespace qj
