#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace qj {

// A counting semaphore that paces executor threads: one token pays for one claim attempt.
// The count is an atomic, so taking a token that is there costs no lock; the mutex is taken
// only to go to sleep and to wake a sleeper. A thread that finds none looks again for a few
// microseconds before it sleeps, so that tokens posted right after cost no wake-up. A post wakes up to two
// sleepers, and every woken thread that takes a token wakes up to two more while tokens remain, so a large
// post costs its caller two wake-ups, never one per thread, and no more sleepers are woken than there are
// tokens.
// Any thread may call every method.
class Tokens {
 public:
  Tokens() = default;
  Tokens(const Tokens &) = delete;
  Tokens &operator=(const Tokens &) = delete;

  // Any thread. Adds n tokens and wakes up to two sleepers, never more than n. n = 0 does nothing.
  void post(std::uint64_t n);
  // Any thread. Takes a token, blocking until one is there.
  void wait();
  // Any thread. Tokens not yet taken, as of the call.
  std::uint64_t available() const;
  // Any thread. Threads blocked in wait() for want of a token, as of the call (a thread that was
  // woken counts until it runs again).
  std::uint64_t waiting() const;

 private:
  // Takes one token if one is there. Lock-free.
  bool try_take();
  // Looks for a token for a short while before the caller sleeps; true when it took one.
  bool spin_for_token();
  // Wakes up to that many sleepers.
  void wake(std::uint64_t sleepers);

  // Taken and posted by every executor and by the main thread. First, so that an owner can
  // place it on a cache line beside what its takers touch next.
  std::atomic<std::uint64_t> count_{0};
  // The sleepers' side. A sleeper counts itself in sleepers_ under mutex_ before it looks at the
  // count a last time, and a post adds to the count before it looks at sleepers_ (both in the
  // single total order of sequentially consistent operations), so either the sleeper sees the
  // new tokens or the post sees the sleeper and wakes it. mutex_ is a leaf: nothing else is
  // locked or called while it is held.
  std::atomic<std::uint64_t> sleepers_{0};
  std::mutex mutex_;
  std::condition_variable wakeup_;
};

}  // namespace qj
