// Races between executors, hand-backs and the main thread's operations on one queue's shared
// state, run hard enough for the thread sanitizer to see what a wrong lock order or a missing
// wake-up would do.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "core/eventually.h"
#include "core/runner.h"
#include "core/shared.h"
#include "core/test_threads.h"
#include "core/tokens.h"

namespace qj {
namespace {

using testing::eventually;
using testing::Executors;
using Keys = std::vector<Key>;

Keys keys_from(Key first, Key count) {
  Keys keys;
  for (Key key = first; key < first + count; ++key) keys.push_back(key);
  return keys;
}

// Claimers race the main thread, which withdraws and claims chosen keys and stops half-way:
// each key ends up in exactly one place, and no claim that starts once the stop is seen
// succeeds.
TEST(QueueSharedStress, ClaimsRaceWithdrawalsChosenClaimsAndTheStop) {
  constexpr int kClaimers = 6;
  constexpr Key kKeys = 6000;
  QueueShared shared([] {});
  shared.accept(keys_from(1, kKeys), false);
  std::vector<std::atomic<int>> places(kKeys + 1);  // times each key was taken by anyone
  std::atomic<int> claims_after_stop{0};
  std::vector<std::thread> claimers;
  for (int i = 0; i < kClaimers; ++i) {
    claimers.emplace_back([&] {
      while (!shared.exiting()) {
        if (const std::optional<Key> key = shared.claim()) places[*key].fetch_add(1);
      }
      for (int attempt = 0; attempt < 100; ++attempt) claims_after_stop += shared.claim().has_value();
    });
  }
  // From the back, where the claimers arrive last, so that both sides win some keys.
  // How many the main thread wins depends on the scheduler; the partition below is what counts.
  for (Key key = kKeys; key > kKeys / 2; key -= 2) {
    if (shared.withdraw(key)) places[key].fetch_add(1);
    if (shared.claim_key(key - 1)) places[key - 1].fetch_add(1);
  }
  shared.stop();
  EXPECT_FALSE(shared.claim_key(1)) << "a chosen claim after the stop";
  for (std::thread &claimer : claimers) claimer.join();

  EXPECT_EQ(claims_after_stop.load(), 0);
  for (Key key : shared.queued_keys()) places[key].fetch_add(1);
  int misplaced = 0;
  for (Key key = 1; key <= kKeys; ++key) misplaced += places[key].load() != 1;
  EXPECT_EQ(misplaced, 0) << "keys taken twice or lost";
}

// Rounds of keys run by executors whose runs complete, drop or fail; after each round the main
// thread waits for quiet, one way or another, and must then find every key finished. Each
// dispatch request, made on the thread that hands a key back, must find that key finished too.
TEST(QueueSharedStress, QuietMeansEveryKeyIsFinishedAndARequestFindsItsKey) {
  constexpr int kExecutors = 6;
  constexpr int kRounds = 60;
  constexpr Key kPerRound = 64;
  static thread_local Key handing_back = 0;
  std::shared_ptr<QueueShared> shared;
  std::atomic<int> requests_without_their_key{0};
  shared = std::make_shared<QueueShared>([&] {
    const QueueSnapshot now = shared->snapshot();
    if (std::find(now.finished.begin(), now.finished.end(), handing_back) == now.finished.end()) {
      requests_without_their_key.fetch_add(1);
    }
  });
  std::atomic<Key> returned{0};
  auto runner = std::make_shared<Runner>(
      shared,
      [&](Key key, Completion &&completion) {
        handing_back = key;
        struct CountReturn {
          std::atomic<Key> &returned;
          ~CountReturn() { returned.fetch_add(1); }
        } count_return{returned};
        Completion mine = std::move(completion);
        if (key % 3 == 0) std::move(mine).complete();
        if (key % 3 == 1) throw 1;  // handed back while it unwinds
      },
      nullptr);
  Executors executors(runner, kExecutors);

  int short_rounds = 0;
  for (int round = 0; round < kRounds; ++round) {
    shared->accept(keys_from(1 + round * kPerRound, kPerRound), false);
    runner->wake(kPerRound);
    switch (round % 3) {
      case 0:
        shared->wait_idle();
        // Idle may come while keys are still runnable: wait for them too.
        ASSERT_TRUE(shared->wait_quiet(testing::kPatience, true));
        break;
      case 1:
        ASSERT_TRUE(shared->wait_quiet(testing::kPatience, true));
        break;
      default:
        ASSERT_TRUE(eventually([&] { return shared->wait_quiet(std::chrono::milliseconds(1), true); }));
    }
    short_rounds += shared->pending_result_count() != kPerRound;
    // The requests of this round are made after the keys count off: let them all return
    // before the finished keys are taken away.
    ASSERT_TRUE(eventually([&] { return returned.load() == (round + 1) * kPerRound; }));
    shared->begin_dispatch();
    shared->take_results(kPerRound);
  }
  EXPECT_EQ(short_rounds, 0) << "quiet while a key was not yet finished";
  EXPECT_EQ(requests_without_their_key.load(), 0);
  EXPECT_TRUE(executors.stop_and_join());
}

// Completions moved off the executor outlive the runner and every other holder of the state:
// each keeps the state alive until it hands its key back, and the last one lets it go.
TEST(CompletionStress, CompletionsMovedAwayKeepTheStateUntilTheyHandBack) {
  constexpr int kExecutors = 4;
  constexpr Key kKeys = 400;
  auto shared = std::make_shared<QueueShared>([] {});
  const std::weak_ptr<QueueShared> watch = shared;
  std::mutex held_mutex;
  std::vector<Completion> held;
  auto runner = std::make_shared<Runner>(
      shared,
      [&](Key, Completion &&completion) {
        std::lock_guard lock(held_mutex);
        held.push_back(std::move(completion));
      },
      nullptr);
  {
    Executors executors(runner, kExecutors);
    shared->accept(keys_from(1, kKeys), false);
    runner->wake(kKeys);
    ASSERT_TRUE(eventually([&] { return shared->size() == kKeys && shared->snapshot().runnable.empty(); }));
    EXPECT_TRUE(executors.stop_and_join());
  }
  runner.reset();
  shared.reset();
  EXPECT_FALSE(watch.expired()) << "the held completions no longer keep the state";

  // All but one handed back from several threads at once, half completed and half dropped.
  std::vector<Completion> taken;
  {
    std::lock_guard lock(held_mutex);
    taken = std::move(held);
  }
  ASSERT_EQ(taken.size(), kKeys);
  Completion last = std::move(taken.back());
  taken.pop_back();
  constexpr std::size_t kLanes = 4;
  std::vector<std::vector<Completion>> shares(kLanes);
  for (std::size_t i = 0; i < taken.size(); ++i) shares[i % kLanes].push_back(std::move(taken[i]));
  taken.clear();
  std::promise<void> go;
  std::shared_future<void> start = go.get_future().share();
  std::vector<std::thread> lanes;
  for (std::vector<Completion> &share : shares) {
    lanes.emplace_back([start, share = std::move(share)]() mutable {
      start.wait();
      for (std::size_t i = 0; i < share.size(); i += 2) std::move(share[i]).complete();
      share.clear();  // the rest are dropped
    });
  }
  go.set_value();
  for (std::thread &lane : lanes) lane.join();
  if (const std::shared_ptr<QueueShared> state = watch.lock()) {
    EXPECT_EQ(state->pending_result_count(), kKeys - 1);
    EXPECT_EQ(state->snapshot().running, 1u);
  } else {
    ADD_FAILURE() << "the last completion no longer keeps the state";
  }

  std::thread([last = std::move(last)] {}).join();
  EXPECT_TRUE(watch.expired()) << "the state outlived its last completion";
}

// Waiters and posters of all sizes at once: every token posted is taken exactly once and no
// waiter stays asleep beside a token.
TEST(TokensStress, EveryPostedTokenIsTakenAndNoWaiterIsLeftAsleep) {
  constexpr int kWaiters = 8;
  constexpr int kTakesEach = 3000;
  constexpr int kPosters = 3;
  Tokens tokens;
  std::atomic<int> taken{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kWaiters; ++i) {
    threads.emplace_back([&] {
      for (int take = 0; take < kTakesEach; ++take) {
        tokens.wait();
        taken.fetch_add(1);
      }
    });
  }
  constexpr int kTotal = kWaiters * kTakesEach;
  static_assert(kTotal % kPosters == 0);
  for (int i = 0; i < kPosters; ++i) {
    threads.emplace_back([&, i] {
      // Posts of 1, 2, 3 ... 37 tokens, then 1 again, so both small and large posts race.
      int left = kTotal / kPosters;
      for (int n = 1 + i; left > 0; n = n % 37 + 1) {
        const int post = std::min(n, left);
        tokens.post(static_cast<std::uint64_t>(post));
        left -= post;
        if (n % 5 == 0) std::this_thread::yield();
      }
    });
  }
  const bool all_taken = eventually([&] { return taken.load() == kTotal; });
  EXPECT_TRUE(all_taken) << taken.load() << " of " << kTotal << " taken";
  if (!all_taken) tokens.post(kTotal);  // so that the join cannot hang
  for (std::thread &thread : threads) thread.join();
  EXPECT_EQ(tokens.available(), all_taken ? 0u : tokens.available());
  EXPECT_EQ(tokens.waiting(), 0u);
}

}  // namespace
}  // namespace qj
