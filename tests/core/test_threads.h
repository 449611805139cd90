// Threads the core's tests run beside the one under test: executors serving a runner and a
// stand-in for a render lane. Each class says which threads call it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "core/completion.h"
#include "core/eventually.h"
#include "core/runner.h"

namespace qj::testing {

// Executor threads over one runner, each counting itself out when serve returns. Made, stopped
// and joined by the test's thread.
class Executors {
 public:
  Executors(std::shared_ptr<Runner> runner, int count) : runner_(std::move(runner)) {
    for (int i = 0; i < count; ++i) {
      threads_.emplace_back([this] {
        runner_->serve();
        exited_.fetch_add(1);
      });
    }
  }
  ~Executors() { stop_and_join(); }

  int exited() const { return exited_.load(); }

  // Stops the queue and posts one token per thread, as a driver's join does. Returns whether
  // every thread left within the patience; if not, floods tokens so the join cannot hang.
  bool stop_and_join() {
    if (threads_.empty()) return true;
    runner_->shared()->stop();
    runner_->wake(threads_.size());
    const bool all_left = eventually([&] { return exited() == static_cast<int>(threads_.size()); });
    if (!all_left) runner_->wake(1u << 20);
    for (std::thread &thread : threads_) thread.join();
    threads_.clear();
    return all_left;
  }

 private:
  std::shared_ptr<Runner> runner_;
  std::atomic<int> exited_{0};
  std::vector<std::thread> threads_;
};

// A stand-in for a render lane: completions are moved to its thread and completed there, in
// order. hand() on any thread; made and destroyed by the test's thread.
class Lane {
 public:
  Lane() : thread_([this] { loop(); }) {}
  ~Lane() {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    wakeup_.notify_one();
    thread_.join();
  }
  void hand(Completion completion) {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(completion));
    }
    wakeup_.notify_one();
  }

 private:
  void loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wakeup_.wait(lock, [&] { return quit_ || !tasks_.empty(); });
      if (tasks_.empty()) return;
      Completion task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      std::move(task).complete();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wakeup_;
  std::deque<Completion> tasks_;
  bool quit_ = false;
  std::thread thread_;
};

}  // namespace qj::testing
