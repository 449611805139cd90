// The "Time" singleton's ticks: a monotonic count of microseconds from the Engine's start, which
// a test may set and advance. Any thread.
#include "classdb/classdb.h"
#include "classdb/native_builder.h"
#include "classdb/natives.h"
#include "harness/host_state.h"
#include "services/monitors.h"

namespace qjhost::detail {

std::uint64_t TicksClock::usec() const {
  if (pinned_.load(std::memory_order_acquire)) return pinned_usec_.load(std::memory_order_acquire);
  const auto elapsed = std::chrono::steady_clock::now() - start_;
  // From 1: the engine's ticks are positive from its start.
  return 1 +
         static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
}

void TicksClock::set(std::uint64_t usec) {
  std::lock_guard lock(set_mutex_);
  pinned_usec_.store(usec, std::memory_order_release);
  pinned_.store(true, std::memory_order_release);
}

void TicksClock::advance(std::uint64_t usec) {
  std::lock_guard lock(set_mutex_);
  pinned_usec_.store(this->usec() + usec, std::memory_order_release);
  pinned_.store(true, std::memory_order_release);
}

namespace {

Value ticks_usec(NativeCall &) {
  HostState *h = host();
  return Value(h ? h->clock.usec() : std::uint64_t{0});
}

Value ticks_msec(NativeCall &) {
  HostState *h = host();
  return Value(h ? h->clock.usec() / 1000 : std::uint64_t{0});
}

}  // namespace

void define_time_class() {
  ClassInfo &cls = classdb::define_native("Time", "Object", nullptr, false);
  NativeClassBuilder(cls)
      .method("get_ticks_msec", &ticks_msec, {}, QGD_TYPE_INT)
      .is_const()
      .method("get_ticks_usec", &ticks_usec, {}, QGD_TYPE_INT)
      .is_const();
}

}  // namespace qjhost::detail
