// The main-thread delivery request: one deferred call per dispatch period, carrying only the
// queue's instance id.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "gdx/containers.h"
#include "gdx/object.h"
#include "job/class.h"

namespace qj {

// The jobs of a batch that are still COMPLETED: the same array when every one is, else a new
// one holding only those, order kept (a handler may have submitted a job of the batch again).
// Main thread.
gdx::TypedArray<gdx::Ref<Job>> still_completed(const gdx::Array &batch);

struct DispatchCall {
  // The deferred call's name, as the engine shows it.
  static constexpr const char *kCallName = "JobQueue.dispatch";
  // Any thread (whoever published a result). Queues one deferred "JobQueue.dispatch" for the
  // queue with that id; 0 does nothing.
  static void schedule(std::uint64_t queue_id);
  // Main thread: the deferred call's body. Nothing when the queue is gone.
  static void run(std::uint64_t queue_id);
};

// How long a flush waits for running jobs before it warns and delivers what had finished. Tests
// shorten it, so that a flush waiting in vain takes milliseconds; the library never changes it.
// Any thread.
class FlushPatience {
 public:
  static constexpr std::chrono::milliseconds kDefault{10'000};

  static std::chrono::milliseconds get();
  static void set(std::chrono::milliseconds patience);
};

// The warning of a flush that waited in vain for the patience (whole seconds print as such,
// others with their decimals, as in "0.02"). Any thread.
std::string flush_timeout_warning(std::string_view queue_id, std::chrono::milliseconds patience);

}  // namespace qj
