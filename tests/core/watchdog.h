#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace qj::testing {

// Aborts the process, with a message, when the test has not ended by the deadline: a hang (a
// join or a wait that never returns) must fail the run, not stall it.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds deadline) {
    thread_ = std::thread([this, deadline] {
      std::unique_lock lock(mutex_);
      if (!done_.wait_for(lock, deadline, [this] { return finished_; })) {
        std::fprintf(stderr, "watchdog: the test did not end within %lld s\n",
                     static_cast<long long>(deadline.count()));
        std::abort();
      }
    });
  }
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    done_.notify_all();
    thread_.join();
  }
  Watchdog(const Watchdog &) = delete;
  Watchdog &operator=(const Watchdog &) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  std::thread thread_;
};

}  // namespace qj::testing
