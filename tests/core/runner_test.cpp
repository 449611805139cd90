/*
 * Drives a Runner over a real QueueShared: it claims a key and passes it with a Completion to the
 * execute function, and the key is finished once that completion lets go. The first tests call
 * run_next directly and check its outcomes, the ways a run can end and the count of runs on the
 * main thread. The serve tests put executor threads on the runner, which wait for the tokens that
 * wake adds and leave on stop. Keys are accepted before the wake, as a token only sends an
 * executor to look for a key. The last test adds a concurrent dispatch.
 */
#include "core/runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "core/eventually.h"
#include "core/main_thread.h"
#include "core/test_threads.h"

namespace qj {
namespace {

using testing::eventually;
using testing::Executors;
using testing::Lane;
using Keys = std::vector<Key>;

// The dispatch request is an empty function, so nothing collects the finished keys and a snapshot
// can still show them.
std::shared_ptr<QueueShared> shared_with(const Keys &runnable) {
  auto shared = std::make_shared<QueueShared>([] {});
  shared->accept(runnable, false);
  return shared;
}

// --- run_next ---

struct RunNextCase {
  const char *name;
  Keys runnable;
  bool stopped;
  RunOutcome outcome;
  // Also the list of keys expected as finished, since the execute function completes each key it
  // is given.
  Keys executed;
  Keys runnable_after;
};

void PrintTo(const RunNextCase &c, std::ostream *out) {
  *out << c.name;
}

class RunnerRunNext : public ::testing::TestWithParam<RunNextCase> {};

TEST_P(RunnerRunNext, ClaimsAndRunsAtMostOneKey) {
  const RunNextCase &c = GetParam();
  auto shared = shared_with(c.runnable);
  // Stopped after the keys were accepted, so the stopping cases show that runnable keys stay in
  // the queue and are not run or dropped.
  if (c.stopped) shared->stop();
  Keys executed;
  Runner runner(
      shared,
      [&](Key key, Completion completion) {
        executed.push_back(key);
        std::move(completion).complete();
      },
      nullptr);

  EXPECT_EQ(runner.run_next(), c.outcome);

  const QueueSnapshot after = shared->snapshot();
  EXPECT_EQ(executed, c.executed);
  EXPECT_EQ(after.runnable, c.runnable_after);
  EXPECT_EQ(after.finished, c.executed);
  EXPECT_EQ(after.running, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunnerRunNext,
    ::testing::Values(RunNextCase{"RunsTheOldestKey", {1, 2}, false, RunOutcome::kRan, {1}, {2}},
                      RunNextCase{"NothingReady", {}, false, RunOutcome::kNothingReady, {}, {}},
                      RunNextCase{
                          "StoppingEvenWithKeysRunnable", {1, 2}, true, RunOutcome::kStopping, {}, {1, 2}},
                      RunNextCase{"StoppingWithNothingRunnable", {}, true, RunOutcome::kStopping, {}, {}}),
    [](const ::testing::TestParamInfo<RunNextCase> &info) { return info.param.name; });

TEST(RunnerRunNext, ReportsStoppingOnceAnotherThreadStopped) {
  auto shared = shared_with({});
  // No execute function is needed, as the queue stays empty and run_next finds no key to claim.
  Runner runner(shared, nullptr, nullptr);
  std::atomic<bool> stop_returned{false};
  std::atomic<bool> stopping_seen{false};
  std::atomic<int> wrong_outcomes{0};
  std::thread poller([&] {
    while (!stopping_seen) {
      // Read before run_next on purpose. If it were read afterwards, a stop landing between the
      // two would make a correct kNothingReady count as wrong.
      const bool stop_was_done = stop_returned.load();
      const RunOutcome outcome = runner.run_next();
      if (outcome == RunOutcome::kStopping) {
        stopping_seen = true;
      } else if (outcome != RunOutcome::kNothingReady || stop_was_done) {
        wrong_outcomes.fetch_add(1);
      }
    }
  });
  shared->stop();
  stop_returned = true;
  const bool seen = eventually([&] { return stopping_seen.load(); });
  // Also ends the poller when the wait ran out, so that the join below cannot hang. The result was
  // already saved in seen.
  stopping_seen = true;
  poller.join();
  EXPECT_TRUE(seen);
  EXPECT_EQ(wrong_outcomes.load(), 0);
}

// --- a run's ways of ending, on the main thread ---

using RunBody = std::function<void(Completion, std::vector<std::thread> &)>;

struct RunEndCase {
  const char *name;
  RunBody body;  // empty: the runner has no execute function at all
};

void PrintTo(const RunEndCase &c, std::ostream *out) {
  *out << c.name;
}

class RunnerRunEnds : public ::testing::TestWithParam<RunEndCase> {};

TEST_P(RunnerRunEnds, HandsTheKeyBackOnceAndTheNextRunProceeds) {
  // The depth counts only runs on the recorded main thread; without this the expected depth of 1
  // could not be relied on.
  MainThread::record();
  // Key 1 ends in the way of the case, and key 2 is completed plainly to show that the runner
  // still works afterwards.
  auto shared = shared_with({1, 2});
  std::vector<std::thread> lanes;
  std::uint64_t depth_inside = 0;
  // Declared before the execute function, which reaches it by reference to read the depth. It is
  // assigned before the first run.
  std::shared_ptr<Runner> runner;
  Runner::Execute execute;
  if (GetParam().body) {
    execute = [&](Key key, Completion completion) {
      depth_inside = runner->main_depth();
      if (key == 1) {
        GetParam().body(std::move(completion), lanes);
      } else {
        std::move(completion).complete();
      }
    };
  }
  runner = std::make_shared<Runner>(shared, execute, nullptr);

  // Holds for the throwing cases too: the exception stays inside run_next instead of leaving the
  // test body here.
  EXPECT_EQ(runner->run_next(), RunOutcome::kRan);
  // A completion handed to a lane goes back only when that thread ends, so the join must come
  // before the snapshot.
  for (std::thread &lane : lanes) lane.join();
  EXPECT_EQ(shared->snapshot().finished, (Keys{1}));
  EXPECT_EQ(shared->snapshot().running, 0u);
  // The depth must drop back to zero even when the run ended by an exception.
  EXPECT_EQ(runner->main_depth(), 0u);
  // Without an execute function nothing writes depth_inside, so there is no depth to check.
  if (GetParam().body) {
    EXPECT_EQ(depth_inside, 1u);
  }

  EXPECT_EQ(runner->run_next(), RunOutcome::kRan);
  EXPECT_EQ(shared->snapshot().finished, (Keys{1, 2}));
  EXPECT_EQ(runner->main_depth(), 0u);
}

const RunEndCase kRunEndCases[] = {
    {"Completed", [](Completion c, std::vector<std::thread> &) { std::move(c).complete(); }},
    {"Dropped", [](Completion, std::vector<std::thread> &) {}},
    {"ThrowsAStandardException",
     [](Completion, std::vector<std::thread> &) { throw std::runtime_error("the job failed"); }},
    {"ThrowsSomethingElse", [](Completion, std::vector<std::thread> &) { throw 7; }},
    {"CompletesThenThrows",
     [](Completion c, std::vector<std::thread> &) {
       std::move(c).complete();
       throw std::logic_error("after the hand-back");
     }},
    {"HandsItToAnotherThread",
     [](Completion c, std::vector<std::thread> &lanes) { lanes.emplace_back([c = std::move(c)] {}); }},
    {"NoExecuteFunction", nullptr},
};

INSTANTIATE_TEST_SUITE_P(Cases, RunnerRunEnds, ::testing::ValuesIn(kRunEndCases),
                         [](const ::testing::TestParamInfo<RunEndCase> &info) { return info.param.name; });

// Only runs on the recorded main thread count, and a run nested in another counts twice.
TEST(RunnerMainDepth, CountsRunsOnTheMainThreadOnly) {
  MainThread::record();
  auto shared = shared_with({1, 2, 3});
  struct Seen {
    std::uint64_t depth;
    bool on_main;
  };
  std::vector<std::pair<Key, Seen>> seen;
  std::shared_ptr<Runner> runner;
  runner = std::make_shared<Runner>(
      shared,
      [&](Key key, Completion completion) {
        seen.push_back({key, {runner->main_depth(), MainThread::is_current()}});
        // execute_isolated is given a key that has already been claimed. Claiming key 2 here takes
        // it out of the runnable keys, so the later run_next on the other thread gets key 3.
        if (key == 1 && shared->claim_key(2)) runner->execute_isolated(2);
        // A second entry for key 1, made after the nested run, so the keys in seen read 1, 2, 1,
        // 3.
        if (key == 1) seen.push_back({1, {runner->main_depth(), true}});
        std::move(completion).complete();
      },
      nullptr);

  ASSERT_EQ(runner->run_next(), RunOutcome::kRan);
  EXPECT_EQ(runner->main_depth(), 0u);
  // The thread is joined before seen is read, and its run does not overlap the earlier ones, so
  // the vector needs no lock.
  std::thread executor([&] { EXPECT_EQ(runner->run_next(), RunOutcome::kRan); });
  executor.join();

  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].first, 1u);
  EXPECT_EQ(seen[0].second.depth, 1u);
  EXPECT_TRUE(seen[0].second.on_main);
  EXPECT_EQ(seen[1].first, 2u);
  EXPECT_EQ(seen[1].second.depth, 2u);
  EXPECT_EQ(seen[2].second.depth, 1u) << "back to one after the nested run";
  EXPECT_EQ(seen[3].first, 3u);
  EXPECT_EQ(seen[3].second.depth, 0u);
  EXPECT_FALSE(seen[3].second.on_main);
  // The nested key 2 is completed while key 1 is still running, so it finishes first.
  EXPECT_EQ(shared->snapshot().finished, (Keys{2, 1, 3}));
}

TEST(RunnerAsWorkSource, ForwardsWakeFlagsAndThePutOffShutdown) {
  auto shared = shared_with({});
  int finishes = 0;
  std::shared_ptr<WorkSource> source = std::make_shared<Runner>(shared, nullptr, [&] {
    // Counts before it throws, so the second call is seen as made even though it fails.
    if (++finishes == 2) throw std::runtime_error("the queue is gone");
  });

  source->wake(3);
  // Tokens are not tied to keys: three are added although the queue is empty.
  EXPECT_EQ(shared->tokens().available(), 3u);
  EXPECT_FALSE(source->is_stopping());
  shared->stop();
  EXPECT_TRUE(source->is_stopping());
  EXPECT_FALSE(source->is_shutdown_pending());
  shared->shutdown_pending() = true;
  EXPECT_TRUE(source->is_shutdown_pending());
  source->finish_pending_shutdown();
  // The exception from the second call must not get out to the caller.
  EXPECT_NO_THROW(source->finish_pending_shutdown());
  EXPECT_EQ(finishes, 2);

  std::shared_ptr<WorkSource> bare = std::make_shared<Runner>(shared, nullptr, nullptr);
  EXPECT_NO_THROW(bare->finish_pending_shutdown());
}

// --- serve ---

TEST(RunnerServe, OnAQueueStoppedBeforeItsFirstTokenLeavesWithoutClaiming) {
  auto shared = shared_with({1});
  shared->stop();
  std::atomic<int> runs{0};
  auto runner = std::make_shared<Runner>(
      shared, [&](Key, Completion) { runs.fetch_add(1); }, nullptr);
  Executors executors(runner, 1);
  // The token gives the executor a reason to look at the queue, where it must notice the stop
  // before claiming key 1.
  runner->wake(1);
  EXPECT_TRUE(eventually([&] { return executors.exited() == 1; }));
  EXPECT_EQ(runs.load(), 0);
  EXPECT_EQ(shared->snapshot().runnable, (Keys{1}));
  EXPECT_TRUE(executors.stop_and_join());
}

TEST(RunnerServe, TwoTokensForOneKeyRunItOnceAndBothWaitAgain) {
  auto shared = shared_with({});
  std::atomic<int> runs{0};
  auto runner = std::make_shared<Runner>(
      shared, [&](Key, Completion) { runs.fetch_add(1); }, nullptr);
  Executors executors(runner, 2);
  const Key keys[] = {1};
  shared->accept(keys, false);
  runner->wake(2);
  // Waits for the whole settled state, not just the run: the count may reach 1 while the other
  // token is still being used up. Once both executors wait again the run is over, so the snapshot
  // below is final.
  EXPECT_TRUE(eventually([&] {
    return runs.load() == 1 && shared->tokens().waiting() == 2 && shared->tokens().available() == 0;
  }));
  EXPECT_EQ(shared->snapshot().finished, (Keys{1}));
  EXPECT_EQ(executors.exited(), 0);
  EXPECT_TRUE(executors.stop_and_join());
  // Counted again after the join, to catch a run that came late.
  EXPECT_EQ(runs.load(), 1);
}

// A stand-in for the main thread's dispatch: it serves each request by disarming, taking one
// batch and arming again while keys remain. It counts any request made while another was still
// outstanding, which the arming must never allow.
class Dispatcher {
 public:
  // One slot more than there are keys, so that a key, counted from 1, can be used directly as the
  // index.
  Dispatcher(std::uint64_t batch, std::size_t keys) : batch_(batch), delivered_(keys + 1) {}
  ~Dispatcher() {
    {
      std::lock_guard lock(mutex_);
      // Set under the mutex, so that the loop cannot miss it between testing its condition and
      // going to sleep.
      quit_ = true;
    }
    wakeup_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

  // Separate from the constructor because each side needs the other: the queue is built with a
  // callback into the dispatcher, and the loop needs the queue. The thread holds its own reference
  // to the queue.
  void start(std::shared_ptr<QueueShared> shared) {
    thread_ = std::thread([this, shared = std::move(shared)] { loop(*shared); });
  }
  // Any thread: the state's request_dispatch.
  void request() {
    {
      std::lock_guard lock(mutex_);
      // A difference means that an earlier request has not been picked up yet.
      if (requested_ != served_) ++overlapping_;
      ++requested_;
    }
    wakeup_.notify_one();
  }
  std::uint64_t total() const { return total_.load(); }
  int delivered(Key key) const { return delivered_[key].load(); }
  int overlapping() {
    std::lock_guard lock(mutex_);
    return overlapping_;
  }

 private:
  void loop(QueueShared &shared) {
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        wakeup_.wait(lock, [&] { return quit_ || requested_ > served_; });
        // On quit, a request still open is served first: with 5 requested and 4 served the loop
        // goes round once more and leaves after that.
        if (requested_ == served_) return;
        ++served_;  // counted as started before the disarm, so a new request may follow at once
      }
      // Disarms before taking the batch, so that a key finished later can make a new request. In
      // the other order, a key handed back between the two steps would find the dispatch still
      // armed and could be left lying.
      shared.begin_dispatch();
      const ResultBatch batch = shared.take_results(batch_);
      for (Key key : batch.keys) delivered_[key].fetch_add(1);
      // Added after the counts per key, so once the total is reached they are all in.
      total_.fetch_add(batch.keys.size());
      // Asks for another turn for what the batch left behind: with 10 keys finished and a batch of
      // 7, this turn takes 7 and the next one 3.
      if (batch.more_remain) shared.arm_dispatch();
    }
  }

  const std::uint64_t batch_;
  std::vector<std::atomic<int>> delivered_;
  std::atomic<std::uint64_t> total_{0};
  // Guards the request counters, the overlap count and the quit flag. The delivery counts are
  // atomics instead, as the test thread reads the total while the loop is running.
  std::mutex mutex_;
  std::condition_variable wakeup_;
  std::uint64_t requested_ = 0;
  std::uint64_t served_ = 0;
  int overlapping_ = 0;
  bool quit_ = false;
  std::thread thread_;
};

// Many executors, keys fed while they run, runs that complete, drop, fail or hand their
// completion to a lane, and a concurrent dispatch: every key runs once and is delivered once,
// no request overlaps another, and every executor leaves on stop.
TEST(RunnerServe, ManyExecutorsRunEveryKeyOnceAndAllLeaveOnStop) {
  constexpr int kExecutors = 8;
  constexpr Key kKeys = 20000;
  // Does not divide 20000 evenly: 206 full chunks cover 19982 keys, and the last one holds the
  // remaining 18.
  constexpr Key kChunk = 97;

  // Declared first so that it is destroyed last, since the queue's callback refers to it for as
  // long as keys may come back.
  Dispatcher dispatcher(7, kKeys);
  auto shared = std::make_shared<QueueShared>([&] { dispatcher.request(); });
  dispatcher.start(shared);
  std::vector<std::atomic<int>> runs(kKeys + 1);
  std::atomic<std::uint64_t> depth_seen{0};
  Lane lane;
  std::shared_ptr<Runner> runner;
  runner = std::make_shared<Runner>(
      shared,
      [&](Key key, Completion completion) {
        runs[key].fetch_add(1);
        depth_seen.fetch_add(runner->main_depth());
        // Spreads the four endings evenly, 5000 keys each: key 4 completes, key 1 is dropped, key
        // 2 throws and key 3 goes to the lane.
        switch (key % 4) {
          case 0:
            std::move(completion).complete();
            return;
          case 1:
            return;  // dropped
          case 2:
            throw std::runtime_error("the job failed");
          default:
            lane.hand(std::move(completion));
        }
      },
      nullptr);

  Executors executors(runner, kExecutors);
  for (Key first = 1; first <= kKeys; first += kChunk) {
    Keys chunk;
    for (Key key = first; key < first + kChunk && key <= kKeys; ++key) chunk.push_back(key);
    shared->accept(chunk, false);
    // One token for each key, given only once the keys are in the queue.
    runner->wake(chunk.size());
  }

  EXPECT_TRUE(eventually([&] { return dispatcher.total() == kKeys; }))
      << "delivered " << dispatcher.total() << " of " << kKeys;
  int wrong_runs = 0;
  int wrong_deliveries = 0;
  // The total alone is not enough, as one key delivered twice could hide another that was never
  // delivered.
  for (Key key = 1; key <= kKeys; ++key) {
    wrong_runs += runs[key].load() != 1;
    wrong_deliveries += dispatcher.delivered(key) != 1;
  }
  EXPECT_EQ(wrong_runs, 0);
  EXPECT_EQ(wrong_deliveries, 0);
  EXPECT_EQ(dispatcher.overlapping(), 0);
  EXPECT_EQ(depth_seen.load(), 0u) << "no run was on the main thread";
  // A hand-back queues its key before it counts the run off, so the last count may trail the
  // last delivery.
  EXPECT_TRUE(shared->wait_quiet(testing::kPatience, true));
  EXPECT_EQ(shared->size(), 0u);
  EXPECT_EQ(shared->pending_result_count(), 0u);
  EXPECT_TRUE(executors.stop_and_join()) << "an executor missed its stop token";
}

}  // namespace
}  // namespace qj
