// The main-thread delivery request: one deferred call per dispatch period, carrying only the
// queue's instance id.
#pragma once

#include <cstdint>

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

}  // namespace qj
