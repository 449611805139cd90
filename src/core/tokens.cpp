#include "core/tokens.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__) || defined(_M_IX86)
#include <immintrin.h>
#endif

namespace qj {

namespace {

// Sleepers a poster, and then each thread it woke, wakes at most: a tree of wake-ups reaches
// every sleeper in a few steps while each waker pays for two at most.
constexpr std::uint64_t kFanOut = 2;

// How long a thread that finds no token looks again before it sleeps. Tokens posted within it
// (the next small batch of a burst) are taken without a sleep, and their poster pays no wake-up
// for it; an idle executor still sleeps soon after its last job.
constexpr std::chrono::microseconds kSpin{20};
constexpr int kLooksPerClockRead = 32;

void cpu_relax() {
#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__) || defined(_M_IX86)
  _mm_pause();
#else
  std::this_thread::yield();
#endif
}

}  // namespace

void Tokens::post(std::uint64_t n) {
  if (n == 0) return;
  constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t count = count_.load();
  while (!count_.compare_exchange_weak(count, n > kMost - count ? kMost : count + n)) {
  }
  const std::uint64_t sleepers = sleepers_.load();
  if (sleepers != 0) wake(std::min({n, sleepers, kFanOut}));
}

void Tokens::wait() {
  if (try_take() || spin_for_token()) return;
  std::uint64_t more = 0;
  {
    std::unique_lock lock(mutex_);
    sleepers_.fetch_add(1);
    while (!try_take()) wakeup_.wait(lock);
    const std::uint64_t others = sleepers_.fetch_sub(1) - 1;
    more = std::min({count_.load(), others, kFanOut});
  }
  // Passed on, so that the poster paid for a few wake-ups only and the tokens it left do not lie
  // unused beside a sleeper.
  if (more != 0) wake(more);
}

bool Tokens::spin_for_token() {
  const auto until = std::chrono::steady_clock::now() + kSpin;
  for (;;) {
    for (int i = 0; i < kLooksPerClockRead; ++i) {
      if (count_.load(std::memory_order_relaxed) != 0 && try_take()) return true;
      cpu_relax();
    }
    if (std::chrono::steady_clock::now() >= until) return false;
  }
}

std::uint64_t Tokens::available() const {
  return count_.load();
}

std::uint64_t Tokens::waiting() const {
  return sleepers_.load();
}

bool Tokens::try_take() {
  std::uint64_t count = count_.load();
  while (count != 0) {
    if (count_.compare_exchange_weak(count, count - 1)) return true;
  }
  return false;
}

void Tokens::wake(std::uint64_t sleepers) {
  // Taking the lock once orders these wake-ups after a sleeper that counted itself has gone to
  // sleep; notifying after unlocking spares the woken threads a trip back to sleep on the mutex.
  { std::lock_guard lock(mutex_); }
  for (std::uint64_t i = 0; i < sleepers; ++i) wakeup_.notify_one();
}

}  // namespace qj
