#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace qj {

// A counting semaphore that paces executor threads: one token pays for one claim attempt.
// Any thread may call every method.
class Tokens {
 public:
  Tokens() = default;
  Tokens(const Tokens &) = delete;
  Tokens &operator=(const Tokens &) = delete;

  // Any thread. Adds n tokens, then wakes one waiter for one token and every waiter for more,
  // so that no token lies unused while a thread sleeps. n = 0 does nothing.
  void post(std::uint64_t n);
  // Any thread. Blocks until a token is there, then takes it.
  void wait();
  // Any thread. Tokens not yet taken, as of the call.
  std::uint64_t available() const;
  // Any thread. Threads blocked in wait() for want of a token, as of the call.
  std::uint64_t waiting() const;

 private:
  // Guards count_ and waiting_. It is a leaf: nothing else is locked or called while it is held.
  mutable std::mutex mutex_;
  std::condition_variable wakeup_;
  std::uint64_t count_ = 0;
  std::uint64_t waiting_ = 0;
};

}  // namespace qj
