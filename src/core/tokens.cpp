#include "core/tokens.h"

#include <algorithm>
#include <limits>

namespace qj {

namespace {

// Sleepers a poster, and then each thread it woke, wakes at most: a tree of wake-ups reaches
// every sleeper in a few steps while each waker pays for two at most.
constexpr std::uint64_t kFanOut = 2;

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
  if (try_take()) return;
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
