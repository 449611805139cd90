// The main-thread delivery request: one deferred call per dispatch period, carrying only the
// queue's instance id.
#pragma once

#include <cstdint>

namespace qj {

struct DispatchCall {
  // The deferred call's name, as the engine shows it.
  static constexpr const char *kCallName = "JobQueue.dispatch";
  // Any thread (whoever published a result). Queues one deferred "JobQueue.dispatch" for the
  // queue with that id; 0 does nothing.
  static void schedule(std::uint64_t queue_id);
  // Main thread: the deferred call's body. Nothing when the queue is gone.
  static void run(std::uint64_t queue_id);
};

}  // namespace qj
