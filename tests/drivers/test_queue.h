// What the driver tests build on: the engine started in-process with the library linked in, and
// a queue made of the real shared state and runner with a test execute function that records
// every run. Drivers are tested against these before jobs and queues exist.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/eventually.h"
#include "core/runner.h"
#include "core/shared.h"
#include "core/work_source.h"
#include "qjhost/host.h"

namespace qj::testing {

// The engine, with the library loaded, initialized and past main-loop startup.
class EngineTest : public ::testing::Test {
 protected:
  EngineTest();

  // Prints whose text contains the fragment, of that severity.
  std::vector<std::string> errors_containing(std::string_view fragment) const;
  std::vector<std::string> warnings_containing(std::string_view fragment) const;

  qjhost::Engine engine;
  const std::thread::id main_thread = std::this_thread::get_id();
};

// One run of a key, as the execute function saw it.
struct Run {
  Key key = 0;
  std::thread::id thread;
};

// A queue's shared state and runner, with an execute function that records each run, calls the
// test's hook (outside every lock) and then completes the key. Any thread may read it.
class TestQueue {
 public:
  using Hook = std::function<void(Key)>;

  TestQueue();
  // Stops the state, so that a deferred drain left in the engine finds nothing to run.
  ~TestQueue();
  TestQueue(const TestQueue &) = delete;
  TestQueue &operator=(const TestQueue &) = delete;

  // Set before any executor runs: runs inside every run, on the run's thread, before the key
  // is completed.
  void on_run(Hook hook);
  // Set before any executor runs: what finishing a put-off shutdown does (main thread).
  void on_finish_shutdown(std::function<void()> finish);
  // Main thread: makes the keys runnable (the caller notifies its driver).
  void submit(const std::vector<Key> &keys);

  std::vector<Run> runs() const;
  std::vector<Key> run_keys() const;
  std::size_t run_count() const;
  int finished_shutdowns() const { return record_->finished_shutdowns.load(); }
  int dispatch_requests() const { return record_->dispatch_requests.load(); }

  std::shared_ptr<QueueShared> shared;
  std::shared_ptr<Runner> runner;

 private:
  struct Record {
    mutable std::mutex mutex;  // guards runs
    std::vector<Run> runs;
    Hook hook;
    std::function<void()> finish;
    std::atomic<int> finished_shutdowns{0};
    std::atomic<int> dispatch_requests{0};
  };
  std::shared_ptr<Record> record_;
};

// A work source that passes every call on to another and counts what run_next returned, so a
// test can tell how many drains there were (each ends with a call that ran nothing). Any thread.
class CountingSource final : public WorkSource {
 public:
  explicit CountingSource(std::shared_ptr<WorkSource> inner) : inner_(std::move(inner)) {}

  RunOutcome run_next() override;
  void serve() override { inner_->serve(); }
  void wake(std::uint64_t n) override { inner_->wake(n); }
  bool is_stopping() const override { return inner_->is_stopping(); }
  bool is_shutdown_pending() const override { return inner_->is_shutdown_pending(); }
  void finish_pending_shutdown() override { inner_->finish_pending_shutdown(); }

  // The outcomes of every run_next so far, in order.
  std::vector<RunOutcome> outcomes() const;

 private:
  std::shared_ptr<WorkSource> inner_;
  mutable std::mutex mutex_;
  std::vector<RunOutcome> outcomes_;
};

// A work source whose every method a driver's executors call throws, to show that nothing
// crosses a thread entry or an engine callback. Any thread.
class ThrowingSource final : public WorkSource {
 public:
  RunOutcome run_next() override;
  void serve() override;
  void wake(std::uint64_t) override {}
  bool is_stopping() const override { return false; }
  bool is_shutdown_pending() const override { return false; }
  void finish_pending_shutdown() override {}

  int calls() const { return calls_.load(); }

 private:
  std::atomic<int> calls_{0};
};

}  // namespace qj::testing
