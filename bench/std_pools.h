// The std::thread baselines: the textbook pool (workers take keys from one deque under one
// mutex and condition variable), optionally handing each finished key back under a second
// mutex, as the library's queues do. The benchmark's main thread pushes and takes results; the
// pool's own threads run the work.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "core/key.h"

namespace qj::bench {

// Whether a finished key is handed back to a list the main thread collects.
enum class HandBack : bool { kNo = false, kYes = true };

// Work is any object with run() (the job) and done() (counts it, after the hand-back); both are
// called on the pool's threads.
template <class Work>
class StdPool {
 public:
  StdPool(std::size_t threads, Work &work, HandBack hand_back) : work_(work), hand_back_(hand_back) {
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { serve(); });
  }
  StdPool(const StdPool &) = delete;
  StdPool &operator=(const StdPool &) = delete;
  ~StdPool() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread &t : threads_) t.join();
  }

  void push(const std::vector<Key> &keys) {
    {
      std::lock_guard lock(mutex_);
      queue_.insert(queue_.end(), keys.begin(), keys.end());
    }
    if (keys.size() == 1) {
      wake_.notify_one();
    } else {
      wake_.notify_all();
    }
  }

  // The main thread's side of the hand-back: takes every finished key.
  std::size_t take_finished() {
    std::lock_guard lock(finished_mutex_);
    const std::size_t taken = finished_.size();
    finished_.clear();
    return taken;
  }

 private:
  void serve() {
    for (;;) {
      Key key = 0;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        key = queue_.front();
        queue_.pop_front();
      }
      work_.run();
      if (hand_back_ == HandBack::kYes) {
        std::lock_guard lock(finished_mutex_);
        finished_.push_back(key);
      }
      work_.done();
    }
  }

  Work &work_;
  const HandBack hand_back_;
  // Lock order: mutex_ and finished_mutex_ are never held together.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Key> queue_;
  bool stopping_ = false;
  std::mutex finished_mutex_;
  std::deque<Key> finished_;
  std::vector<std::thread> threads_;
};

}  // namespace qj::bench
