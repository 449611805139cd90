#pragma once

#include <cstdint>

namespace qj {

// What one run_next() call did.
enum class RunOutcome : std::uint8_t {
  kRan = 0,           // claimed one job and ran it
  kNothingReady = 1,  // nothing was runnable
  kStopping = 2,      // the queue is stopping; nothing was claimed
};

// Where a driver pulls work from, without knowing queues or jobs. Drivers keep it by
// std::shared_ptr and may hand copies to their executors. Each method names its threads.
class WorkSource {
 public:
  virtual ~WorkSource() = default;

  // Executor threads, worker-pool tasks and the main-thread drain. Claims and runs at most one
  // job on the calling thread.
  virtual RunOutcome run_next() = 0;
  // Executor threads only: the body of one. Claims and runs jobs, one claim attempt per token,
  // until the first token it receives after the queue began to stop.
  virtual void serve() = 0;
  // Any thread. Lets n more claim attempts proceed.
  virtual void wake(std::uint64_t n) = 0;
  // Any thread. Lock-free.
  virtual bool is_stopping() const = 0;
  // Any thread. Lock-free. A shutdown was put off and waits to be completed.
  virtual bool is_shutdown_pending() const = 0;
  // Main thread only. Completes the put-off shutdown now.
  virtual void finish_pending_shutdown() = 0;
};

}  // namespace qj
