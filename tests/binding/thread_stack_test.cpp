// The per-thread bind stack: order kept through spills to the heap and back.
#include "gdx/detail/thread_stack.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Stack = gdx::detail::ThreadStack<int, 4>;

std::vector<int> contents(Stack &stack) {
  return std::vector<int>(stack.begin(), stack.end());
}

TEST(ThreadStack, KeepsOrderWhileItSpillsToTheHeapAndComesBack) {
  Stack stack;
  std::vector<int> expected;
  for (int i = 0; i < 40; ++i) {
    stack.push(i);
    expected.push_back(i);
  }
  EXPECT_EQ(contents(stack), expected);
  // Erase from the middle, the front and the back until it fits inline again and past that.
  for (int round = 0; round < 38; ++round) {
    const std::size_t at = (round % 3 == 0)   ? 0
                           : (round % 3 == 1) ? expected.size() / 2
                                              : expected.size() - 1;
    stack.erase(stack.begin() + at);
    expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(at));
    ASSERT_EQ(contents(stack), expected) << "round " << round;
  }
  stack.push(100);
  expected.push_back(100);
  EXPECT_EQ(contents(stack), expected);
  while (stack.begin() != stack.end()) stack.erase(stack.begin());
}

}  // namespace
