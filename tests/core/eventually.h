#pragma once

#include <chrono>
#include <thread>

namespace qj::testing {

// How long a test waits for something another thread has to bring about before it calls the
// wait lost. Generous, so that only a real hang (a lost wake-up) runs into it.
inline constexpr std::chrono::seconds kPatience{20};

// Polls the condition until it holds or the patience runs out; returns whether it held.
template <typename Condition>
bool eventually(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

}  // namespace qj::testing
