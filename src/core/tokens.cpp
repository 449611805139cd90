#include "core/tokens.h"

#include <limits>

namespace qj {

void Tokens::post(std::uint64_t n) {
  if (n == 0) return;
  {
    std::lock_guard lock(mutex_);
    constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
    count_ = n > kMost - count_ ? kMost : count_ + n;
  }
  // Waking after unlocking spares the woken threads a trip back to sleep on the mutex.
  if (n == 1) {
    wakeup_.notify_one();
  } else {
    wakeup_.notify_all();
  }
}

void Tokens::wait() {
  std::unique_lock lock(mutex_);
  while (count_ == 0) {
    ++waiting_;
    wakeup_.wait(lock);
    --waiting_;
  }
  --count_;
}

std::uint64_t Tokens::available() const {
  std::lock_guard lock(mutex_);
  return count_;
}

std::uint64_t Tokens::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

}  // namespace qj
