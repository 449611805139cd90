#include "core/tokens.h"

#include <limits>

namespace qj {

void Tokens::post(std::uint64_t n) {
  if (n == 0) return;
  constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t count = count_.load();
  while (!count_.compare_exchange_weak(count, n > kMost - count ? kMost : count + n)) {
  }
  if (sleepers_.load() != 0) wake_one();
}

void Tokens::wait() {
  if (try_take()) return;
  bool more = false;
  {
    std::unique_lock lock(mutex_);
    sleepers_.fetch_add(1);
    while (!try_take()) wakeup_.wait(lock);
    more = sleepers_.fetch_sub(1) > 1 && count_.load() != 0;
  }
  // Passed on, so that the poster paid for one wake-up only and the tokens it left do not lie
  // unused beside a sleeper.
  if (more) wake_one();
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

void Tokens::wake_one() {
  // Taking the lock once orders this wake-up after a sleeper that counted itself has gone to
  // sleep; notifying after unlocking spares the woken thread a trip back to sleep on the mutex.
  { std::lock_guard lock(mutex_); }
  wakeup_.notify_one();
}

}  // namespace qj
