#include "core/tokens.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <ostream>
#include <thread>
#include <vector>

#include "core/eventually.h"

namespace qj {
namespace {

using testing::eventually;

struct PostCase {
  const char *name;
  int waiters;              // threads blocked in wait() before the post
  std::uint64_t posted;     // n given to post
  int woken;                // waiters that get a token
  std::uint64_t remaining;  // tokens left over afterwards
};

void PrintTo(const PostCase &c, std::ostream *out) {
  *out << c.name;
}

class TokensPost : public ::testing::TestWithParam<PostCase> {};

TEST_P(TokensPost, WakesAsManyWaitersAsThereAreTokens) {
  const PostCase &c = GetParam();
  Tokens tokens;
  std::atomic<int> returned{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < c.waiters; ++i) {
    waiters.emplace_back([&] {
      tokens.wait();
      returned.fetch_add(1);
    });
  }
  ASSERT_TRUE(eventually([&] { return tokens.waiting() == static_cast<std::uint64_t>(c.waiters); }));

  tokens.post(c.posted);

  // A post of more than one token that woke a single waiter would leave the rest asleep beside
  // unused tokens, and this wait would run out.
  EXPECT_TRUE(eventually([&] {
    return returned.load() == c.woken && tokens.waiting() == static_cast<std::uint64_t>(c.waiters - c.woken);
  }));
  EXPECT_EQ(tokens.available(), c.remaining);
  EXPECT_EQ(returned.load(), c.woken) << "no more waiters return than there were tokens";

  // Released one token at a time until all are back, so that a broken wake-all cannot hang
  // the join.
  while (returned.load() < c.waiters) {
    tokens.post(1);
    std::this_thread::yield();
  }
  for (std::thread &waiter : waiters) waiter.join();
}

INSTANTIATE_TEST_SUITE_P(Cases, TokensPost,
                         ::testing::Values(PostCase{"ZeroWithNoWaiter", 0, 0, 0, 0},
                                           PostCase{"ZeroWakesNobody", 2, 0, 0, 0},
                                           PostCase{"OneIsKeptWithNoWaiter", 0, 1, 0, 1},
                                           PostCase{"OneWakesOneOfThree", 3, 1, 1, 0},
                                           PostCase{"ThreeAreKeptWithNoWaiter", 0, 3, 0, 3},
                                           PostCase{"ThreeWakeAllThree", 3, 3, 3, 0},
                                           PostCase{"ThreeWakeBothAndOneIsKept", 2, 3, 2, 1},
                                           PostCase{"ALargePostReachesEveryWaiter", 8, 1024, 8, 1016}),
                         [](const ::testing::TestParamInfo<PostCase> &info) { return info.param.name; });

TEST(Tokens, WaitTakesAKeptTokenWithoutBlocking) {
  Tokens tokens;
  tokens.post(2);
  tokens.wait();
  tokens.wait();
  EXPECT_EQ(tokens.available(), 0u);
  EXPECT_EQ(tokens.waiting(), 0u);
}

}  // namespace
}  // namespace qj
