#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/completion.h"
#include "core/key.h"
#include "core/shared.h"
#include "core/work_source.h"

namespace qj {

// A queue's work source: claims keys from the queue's shared state and runs each through the
// queue's execute function with a Completion that hands it back. Kept by std::shared_ptr by the
// queue core and, as a WorkSource, by its driver and executors.
// Threads: as WorkSource says; execute_isolated on executor threads and the main thread;
// main_depth and shared on any thread.
class Runner final : public WorkSource {
 public:
  // Runs one claimed key, from any thread. The completion hands the key back when it is
  // completed or released, wherever it has been moved to by then; one left untouched in the
  // argument hands the key back when the call returns or throws.
  using Execute = std::function<void(Key, Completion &&)>;
  // Completes the queue's put-off shutdown, on the main thread. It reports its own failures.
  using FinishShutdown = std::function<void()>;

  Runner(std::shared_ptr<QueueShared> shared, Execute execute, FinishShutdown finish_shutdown);
  Runner(const Runner &) = delete;
  Runner &operator=(const Runner &) = delete;

  RunOutcome run_next() override;
  void serve() override;
  void wake(std::uint64_t n) override;
  bool is_stopping() const override;
  bool is_shutdown_pending() const override;
  // Catches whatever the installed function throws: its callers are engine callbacks.
  void finish_pending_shutdown() override;

  // Executor threads and the main thread. Runs one key the caller has already claimed (counted
  // running). Nothing thrown by the run escapes; by then the key has been handed back.
  void execute_isolated(Key key);

  // Any thread. Runs of this runner executing on the main thread right now; 2 when one is
  // nested in another. The queue puts off its flush and shutdown while it is not 0.
  std::uint64_t main_depth() const { return main_depth_.load(); }
  // Any thread.
  const std::shared_ptr<QueueShared> &shared() const { return shared_; }

 private:
  const std::shared_ptr<QueueShared> shared_;
  const Execute execute_;
  const FinishShutdown finish_shutdown_;
  std::atomic<std::uint64_t> main_depth_{0};
};

}  // namespace qj
