/*
 * Pins down how QueueShared moves keys between its runnable, parked and finished lists, and when
 * it asks for a dispatch. A table of cases builds a state, runs one short operation on it and
 * compares a full snapshot with the expected one. Hand-written tests then cover what a single step
 * cannot show: dispatching in batches, a request function that throws, is null or calls back into
 * the state, and a second thread being woken from a wait. Keys travel by accept, claim, publish
 * and take_results, and the armed flag keeps hand-backs from asking twice before begin_dispatch
 * clears it.
 */
#include "core/shared.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/eventually.h"

namespace qj {
namespace {

using std::chrono::milliseconds;
using testing::eventually;
using Keys = std::vector<Key>;

// Puts the comma before each key but the first, so {5,1} gives "[5,1]" and an empty list gives
// "[]". The order of the keys is kept, which lets a string comparison check order as well as
// content.
std::string show(const Keys &keys) {
  std::string text = "[";
  for (std::size_t i = 0; i < keys.size(); ++i) text += (i ? "," : "") + std::to_string(keys[i]);
  return text + "]";
}
std::string show(bool value) {
  return value ? "true" : "false";
}
// An optional converts to bool only explicitly, so the result of claim() lands here and not in the
// bool overload. An empty one shows as "none", which no key's digits can match.
std::string show(std::optional<Key> key) {
  return key ? std::to_string(*key) : "none";
}
// Joins the keys with the flag, so one string checks both: taking one of {5,6} shows "[5] more",
// taking the last one shows "[5] done".
std::string show(const ResultBatch &batch) {
  return show(batch.keys) + (batch.more_remain ? " more" : " done");
}

// The state a case starts from. Finished keys are handed back first, then the running count is
// made by claiming filler keys, then the runnable and parked keys are accepted.
struct Setup {
  // A designated initialiser has to follow the order of declaration, so moving a field here breaks
  // the cases that name it.
  Keys runnable = {};
  Keys parked = {};
  // Made from filler keys 1000, 1001 and so on. A snapshot reports running keys as a number, so
  // the fillers never show up in a case's lists.
  std::uint64_t running = 0;
  Keys finished = {};
  bool armed = false;  // a dispatch was requested and has not started
  // Applied last of all, because a stopped state refuses the claims and the arming that the other
  // fields need.
  bool stopped = false;
};

// A field a case leaves out is still checked, against empty, zero or false. A case must therefore
// repeat whatever its operation should leave untouched, such as the parked {9} in the first one.
struct Expected {
  std::string result = {};  // what the operation returned, as shown above; "" for nothing
  Keys runnable = {};
  Keys parked = {};
  std::uint64_t running = 0;
  Keys finished = {};
  bool armed = false;
  // Requests made during the setup are not counted here.
  int requests = 0;  // dispatch requests made by the operation
};

// One row of the table. The name becomes part of the test's name, so it has to be unique and made
// of letters and digits.
struct OperationCase {
  const char *name;
  Setup setup;
  // Gets the prepared state and returns its outcome as text. Operations that return nothing use
  // the comma operator to yield "", as in `s.publish(7), ""`.
  std::function<std::string(QueueShared &)> operation;
  Expected expected;
};

// Googletest finds this by argument-dependent lookup when it describes a parameter. Without it a
// failure would show the struct's raw bytes.
void PrintTo(const OperationCase &c, std::ostream *out) {
  *out << c.name;
}

// Holds no state: each case builds its own QueueShared in the test body, so cases cannot affect
// one another.
class QueueSharedOperation : public ::testing::TestWithParam<OperationCase> {};

TEST_P(QueueSharedOperation, LeavesTheExpectedListsAndCounters) {
  const OperationCase &c = GetParam();
  // Declared before the shared state, whose request function refers to it, so that it is destroyed
  // after it.
  std::atomic<int> requests{0};
  // Counts the request and starts no dispatch, so the armed flag stays as the operation left it
  // until the snapshot reads it.
  QueueShared shared([&] { requests.fetch_add(1); });

  // Must come before the claims, since a publish takes one off the running count unless that is
  // already zero. With running 2 and finished {8,9}, publishing afterwards would leave nothing
  // running.
  for (Key key : c.setup.finished) shared.publish(key);
  // Publishing has already armed the flag if there were finished keys, and has not if there were
  // none. Arming covers the empty list, and beginning a dispatch clears the flag without taking
  // any finished key.
  if (c.setup.armed) {
    shared.arm_dispatch();
  } else {
    shared.begin_dispatch();
  }
  // Each filler is claimed while it is the sole runnable key, so the claim at the front is sure to
  // take it. Had the case's own runnable keys been accepted first, the claims would eat those
  // instead.
  for (std::uint64_t i = 0; i < c.setup.running; ++i) {
    const Key filler[] = {1000 + i};
    shared.accept(filler, false);
    // A failed claim would leave the running count short and make the later comparisons
    // meaningless, so the case ends here.
    ASSERT_TRUE(shared.claim().has_value());
  }
  shared.accept(c.setup.runnable, false);
  shared.accept(c.setup.parked, true);
  if (c.setup.stopped) shared.stop();
  // Drops the requests made by the publishes and the arming above, leaving those of the operation
  // alone to be counted.
  requests = 0;

  const std::string result = c.operation(shared);

  // Taken after the operation has returned and its result is kept, so the lists below are the
  // final ones.
  const QueueSnapshot after = shared.snapshot();
  EXPECT_EQ(result, c.expected.result);
  EXPECT_EQ(after.runnable, c.expected.runnable);
  EXPECT_EQ(after.parked, c.expected.parked);
  EXPECT_EQ(after.running, c.expected.running);
  EXPECT_EQ(after.finished, c.expected.finished);
  EXPECT_EQ(after.dispatch_armed, c.expected.armed);
  EXPECT_EQ(requests.load(), c.expected.requests);
  // Compared with the setup because no operation in the table stops the queue: the flag must come
  // out as it went in.
  EXPECT_EQ(shared.exiting(), c.setup.stopped);
}

// Each row reads as name, starting state, operation, state afterwards. Claiming key 2 from
// runnable {1,2,3} must leave {1,3} and one running. Rows in pairs fix the boundaries: after a
// stop claim_key finds nothing to take while withdraw still works, and a key both runnable and
// parked leaves the runnable list first.
const OperationCase
    kOperationCases
        [] =
            {
                // admission
                {"AcceptAppendsRunnableAtTheBack",
                 {.runnable = {1}, .parked = {9}},
                 [](QueueShared &s) {
                   return std::to_string(s.accept(Keys{2, 3}, false));
                 },
                 {.result = "2", .runnable = {1, 2, 3}, .parked = {9}}},
                {"AcceptAppendsParked",
                 {.runnable = {9}, .parked = {4}},
                 [](QueueShared &s) {
                   return std::to_string(s.accept(Keys{5, 6}, true));
                 },
                 {.result = "2", .runnable = {9}, .parked = {4, 5, 6}}},
                {"AcceptOfNothingChangesNothing",
                 {.runnable = {1}, .parked = {2}, .running = 1},
                 [](QueueShared &s) {
                   // The order in which the two calls run does not matter, as neither may add a
                   // key.
                   return std::to_string(s.accept(Keys{}, false) + s.accept(Keys{}, true));
                 },
                 {.result = "0", .runnable = {1}, .parked = {2}, .running = 1}},
                {"AdmitParkedMovesThemBehindRunnable",
                 {.runnable = {1}, .parked = {3, 2}},
                 [](QueueShared &s) { return std::to_string(s.admit_parked()); },
                 {.result = "2", .runnable = {1, 3, 2}}},
                {"AdmitParkedWithNoneParked",
                 {.runnable = {1}},
                 [](QueueShared &s) { return std::to_string(s.admit_parked()); },
                 {.result = "0", .runnable = {1}}},
                {"ClaimTakesTheFront",
                 {.runnable = {1, 2}, .parked = {3}},
                 [](QueueShared &s) { return show(s.claim()); },
                 {.result = "1", .runnable = {2}, .parked = {3}, .running = 1}},
                {"ClaimWithNothingRunnable",
                 {.parked = {3}},
                 [](QueueShared &s) { return show(s.claim()); },
                 {.result = "none", .parked = {3}}},
                {"ClaimAfterStop",
                 {.runnable = {1, 2}, .stopped = true},
                 [](QueueShared &s) { return show(s.claim()); },
                 {.result = "none", .runnable = {1, 2}}},
                {"ClaimKeyFromTheMiddleKeepsOrder",
                 {.runnable = {1, 2, 3}},
                 [](QueueShared &s) { return show(s.claim_key(2)); },
                 {.result = "true", .runnable = {1, 3}, .running = 1}},
                {"ClaimKeyTakesTheFirstOccurrence",
                 {.runnable = {1, 2, 1}},
                 [](QueueShared &s) { return show(s.claim_key(1)); },
                 {.result = "true", .runnable = {2, 1}, .running = 1}},
                {"ClaimKeyOfAParkedKey",
                 {.runnable = {1}, .parked = {2, 3, 4}},
                 [](QueueShared &s) { return show(s.claim_key(3)); },
                 {.result = "true", .runnable = {1}, .parked = {2, 4}, .running = 1}},
                {"ClaimKeyLooksInRunnableFirst",
                 {.runnable = {5}, .parked = {5}},
                 [](QueueShared &s) { return show(s.claim_key(5)); },
                 {.result = "true", .parked = {5}, .running = 1}},
                {"ClaimKeyOfAnAbsentKey",
                 {.runnable = {1}, .parked = {2}},
                 [](QueueShared &s) { return show(s.claim_key(7)); },
                 {.result = "false", .runnable = {1}, .parked = {2}}},
                {"ClaimKeyAfterStopLeavesTheKey",
                 {.runnable = {1, 2}, .parked = {3}, .stopped = true},
                 [](QueueShared &s) { return show(s.claim_key(2)) + " " + show(s.claim_key(3)); },
                 {.result = "false false", .runnable = {1, 2}, .parked = {3}}},
                {"WithdrawRunnableLeavesRunningAlone",
                 {.runnable = {1, 2}, .running = 1},
                 [](QueueShared &s) { return show(s.withdraw(1)); },
                 {.result = "true", .runnable = {2}, .running = 1}},
                {"WithdrawParked",
                 {.runnable = {1}, .parked = {2, 3}},
                 [](QueueShared &s) { return show(s.withdraw(3)); },
                 {.result = "true", .runnable = {1}, .parked = {2}}},
                {"WithdrawLooksInRunnableFirst",
                 {.runnable = {4, 5}, .parked = {5}},
                 [](QueueShared &s) { return show(s.withdraw(5)); },
                 {.result = "true", .runnable = {4}, .parked = {5}}},
                {"WithdrawOfAnAbsentKey",
                 {.runnable = {1}},
                 [](QueueShared &s) { return show(s.withdraw(2)); },
                 {.result = "false", .runnable = {1}}},
                {"WithdrawAfterStop",
                 {.runnable = {1, 2}, .parked = {3}, .stopped = true},
                 [](QueueShared &s) { return show(s.withdraw(2)) + " " + show(s.withdraw(3)); },
                 {.result = "true true", .runnable = {1}}},
                {"QueuedKeysListRunnableBeforeParked",
                 {.runnable = {5, 1}, .parked = {3, 2}, .running = 1},
                 [](QueueShared &s) { return show(s.queued_keys()); },
                 {.result = "[5,1,3,2]", .runnable = {5, 1}, .parked = {3, 2}, .running = 1}},
                {"SizeCountsRunnableParkedAndRunningButNotFinished",
                 {.runnable = {1, 2}, .parked = {3}, .running = 2, .finished = {8, 9}, .armed = true},
                 [](QueueShared &s) { return std::to_string(s.size()); },
                 {.result = "5",
                  .runnable = {1, 2},
                  .parked = {3},
                  .running = 2,
                  .finished = {8, 9},
                  .armed = true}},

                // hand-back and arming
                {"PublishCountsOneRunFewerAndArms",
                 {.running = 2},
                 [](QueueShared &s) { return s.publish(7), ""; },
                 {.running = 1, .finished = {7}, .armed = true, .requests = 1}},
                {"PublishWithNothingRunningStaysAtZero",
                 {.runnable = {1}},
                 [](QueueShared &s) { return s.publish(7), ""; },
                 {.runnable = {1}, .finished = {7}, .armed = true, .requests = 1}},
                {"PublishWhileArmedQueuesBehindWithoutARequest",
                 {.running = 1, .finished = {5}, .armed = true},
                 [](QueueShared &s) { return s.publish(7), ""; },
                 {.finished = {5, 7}, .armed = true}},
                {"TwoPublishesBeforeTheDispatchRequestOnce",
                 {.running = 2},
                 [](QueueShared &s) { return s.publish(7), s.publish(8), ""; },
                 {.finished = {7, 8}, .armed = true, .requests = 1}},
                {"PublishAfterTheDispatchBeganRequestsAgain",
                 {.finished = {5}, .armed = true},
                 [](QueueShared &s) { return s.begin_dispatch(), s.publish(7), ""; },
                 {.finished = {5, 7}, .armed = true, .requests = 1}},
                {"PublishAfterStopQueuesWithoutARequest",
                 {.running = 1, .stopped = true},
                 [](QueueShared &s) { return s.publish(7), ""; },
                 {.finished = {7}}},
                {"ArmWithNothingArmedRequests",
                 {},
                 [](QueueShared &s) { return s.arm_dispatch(), ""; },
                 {.armed = true, .requests = 1}},
                {"ArmWhileArmedDoesNothing",
                 {.finished = {5}, .armed = true},
                 [](QueueShared &s) { return s.arm_dispatch(), ""; },
                 {.finished = {5}, .armed = true}},
                {"ArmAfterStopDoesNothing",
                 {.finished = {5}, .stopped = true},
                 [](QueueShared &s) { return s.arm_dispatch(), ""; },
                 {.finished = {5}}},
                {"BeginDispatchDisarmsAndTakesNothing",
                 {.finished = {5}, .armed = true},
                 [](QueueShared &s) { return s.begin_dispatch(), ""; },
                 {.finished = {5}}},

                // delivery
                {"TakeZeroTakesOne",
                 {.finished = {5}, .armed = true},
                 [](QueueShared &s) { return show(s.take_results(0)); },
                 {.result = "[5] done", .armed = true}},
                {"TakeZeroOfTwoLeavesOne",
                 {.finished = {5, 6}, .armed = true},
                 [](QueueShared &s) { return show(s.take_results(0)); },
                 {.result = "[5] more", .finished = {6}, .armed = true}},
                {"TakeMoreThanThereAreTakesAllOldestFirst",
                 {.finished = {6, 5, 7}},
                 [](QueueShared &s) { return show(s.take_results(5)); },
                 {.result = "[6,5,7] done"}},
                {"TakeFromNothing",
                 {.armed = true},
                 [](QueueShared &s) { return show(s.take_results(3)); },
                 {.result = "[] done", .armed = true}},
                {"PendingResultCount",
                 {.running = 1, .finished = {5, 6}},
                 [](QueueShared &s) { return std::to_string(s.pending_result_count()); },
                 {.result = "2", .running = 1, .finished = {5, 6}}},

                // waiting and retiring
                {"WaitQuietAtOnceIgnoringRunnable",
                 {.runnable = {1}},
                 [](QueueShared &s) { return show(s.wait_quiet(milliseconds(0), false)); },
                 {.result = "true", .runnable = {1}}},
                {"WaitQuietAtOnceCountingRunnable",
                 {.runnable = {1}},
                 [](QueueShared &s) { return show(s.wait_quiet(milliseconds(0), true)); },
                 {.result = "false", .runnable = {1}}},
                {"WaitQuietAtOnceWhileRunning",
                 {.running = 1},
                 [](QueueShared &s) { return show(s.wait_quiet(milliseconds(0), false)); },
                 {.result = "false", .running = 1}},
                {"WaitQuietRunsOutWhileRunning",
                 {.running = 1},
                 [](QueueShared &s) { return show(s.wait_quiet(milliseconds(2), false)); },
                 {.result = "false", .running = 1}},
                {"WaitQuietWithANegativeTimeout",
                 {},
                 [](QueueShared &s) { return show(s.wait_quiet(milliseconds(-5), true)); },
                 {.result = "true"}},
                {"WaitIdleWithNothingRunning",
                 {.runnable = {1}},
                 [](QueueShared &s) { return s.wait_idle(), ""; },
                 {.runnable = {1}}},
                {"RetireEmptiesRunnableParkedFinishedInThatOrder",
                 {.runnable = {1, 2}, .parked = {3}, .running = 3, .finished = {4, 5}, .armed = true},
                 [](QueueShared &s) { return show(s.retire()); },
                 {.result = "[1,2,3,4,5]", .armed = true}},
                {"PublishAfterRetireOfAKeyClaimedBefore",
                 {.runnable = {1}, .running = 2},
                 [](QueueShared &s) {
                   // Retiring hands back the runnable key 1 and sets the running count to zero
                   // without listing the fillers. The late publish then finds zero and stays
                   // there; had the count of 2 survived, one would be left and the expected zero
                   // would fail.
                   const std::string retired = show(s.retire());
                   s.publish(1000);  // the first filler key, claimed before the retire
                   return retired;
                 },
                 {.result = "[1]", .finished = {1000}, .armed = true, .requests = 1}},
                {"RetireAfterStopLeavesTheArmingAlone",
                 {.runnable = {1}, .finished = {2}, .stopped = true},
                 [](QueueShared &s) { return show(s.retire()); },
                 {.result = "[1,2]"}},
};

// ValuesIn copies the table into the suite, and the lambda names each test after its row instead
// of its index, so a single row can be picked with a test filter.
INSTANTIATE_TEST_SUITE_P(Cases, QueueSharedOperation, ::testing::ValuesIn(kOperationCases),
                         [](const ::testing::TestParamInfo<OperationCase> &info) { return info.param.name; });

// The queue's dispatch, done by hand on the main thread: disarm, take a batch, and arm again
// while keys remain. Every hand-back after the disarm asks for another dispatch.
TEST(QueueSharedDispatch, ADispatchInBatchesAsksAgainUntilAllAreTaken) {
  // A plain int is enough, since publish and arm_dispatch call the request function on the calling
  // thread and this test has just one.
  int requests = 0;
  QueueShared shared([&] { ++requests; });
  // The first hand-back arms the flag and asks; the other four find it set and merely queue their
  // keys.
  for (Key key = 1; key <= 5; ++key) shared.publish(key);
  ASSERT_EQ(requests, 1);

  Keys delivered;
  int dispatches = 0;
  // Each request is owed one dispatch, and the loop ends when none is outstanding. The first takes
  // 1 and 2, and key 6 brings the second request. The second takes 3 and 4 and arms for the third.
  // The third takes 5 and 6, and nothing remains to ask for.
  while (dispatches < requests) {
    ++dispatches;
    // Disarming has to precede the hand-back of key 6. With the flag still set, neither that
    // publish nor the arming below would make a request, and the loop would end with keys left
    // over.
    shared.begin_dispatch();
    const ResultBatch batch = shared.take_results(2);
    delivered.insert(delivered.end(), batch.keys.begin(), batch.keys.end());
    if (dispatches == 1) shared.publish(6);  // handed back during the first dispatch
    // In the first pass key 6 has already armed the flag, so this adds no second request; in the
    // second pass it is what brings the third dispatch.
    if (batch.more_remain) shared.arm_dispatch();
  }
  EXPECT_EQ(delivered, (Keys{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(dispatches, 3);
  EXPECT_FALSE(shared.snapshot().dispatch_armed);
}

// A request that cannot be made must not leave the flag set, or no hand-back would ever ask
// again and finished keys would wait forever.
TEST(QueueSharedDispatch, AFailedRequestDoesNotSilenceLaterOnes) {
  // Counts the failing attempt too, so the 2 expected below means that the second publish really
  // asked again.
  int attempts = 0;
  QueueShared shared([&] {
    if (++attempts == 1) throw std::runtime_error("no deferred call today");
  });
  // The exception stops inside publish and does not reach the thread that hands the key back.
  EXPECT_NO_THROW(shared.publish(1));
  EXPECT_FALSE(shared.snapshot().dispatch_armed);
  shared.publish(2);
  EXPECT_EQ(attempts, 2);
  EXPECT_TRUE(shared.snapshot().dispatch_armed);
  // Key 1 kept its place although its request failed, so the dispatch asked for by key 2 can
  // deliver both.
  EXPECT_EQ(shared.snapshot().finished, (Keys{1, 2}));
}

// A null request function is allowed: the key is still kept and counted, and the flag stays clear
// because no dispatch has been asked for.
TEST(QueueSharedDispatch, WithoutARequestFunctionNothingIsArmed) {
  QueueShared shared(nullptr);
  shared.publish(1);
  EXPECT_FALSE(shared.snapshot().dispatch_armed);
  EXPECT_EQ(shared.pending_result_count(), 1u);
}

// The request runs with no lock held: a request that dispatches on the spot, reading and taking
// from the state, would otherwise deadlock.
TEST(QueueSharedDispatch, TheRequestRunsWithNoLockHeld) {
  // Null until the object is built. Neither accept nor claim makes a request, so setting it before
  // the first publish is early enough.
  QueueShared *self = nullptr;
  Keys delivered;
  // Starts at a value the check below would reject, so a request that never ran cannot pass.
  std::uint64_t size_seen = 99;
  QueueShared shared([&] {
    size_seen = self->size();
    // Clears the flag inside the very publish that set it. That publish must not set it again once
    // the request function returns, or the last check fails.
    self->begin_dispatch();
    const ResultBatch batch = self->take_results(1);
    delivered.insert(delivered.end(), batch.keys.begin(), batch.keys.end());
    if (batch.more_remain) self->arm_dispatch();
  });
  self = &shared;
  const Key keys[] = {1, 2};
  shared.accept(keys, false);
  // Takes key 1 from the front and leaves key 2 runnable, the one key that size() should count
  // later.
  ASSERT_TRUE(shared.claim());
  // Runs the whole dispatch before it returns. Key 1 is by then counted off and in the finished
  // list, so the request sees a size of 1 and takes exactly that key.
  shared.publish(1);
  EXPECT_EQ(size_seen, 1u);
  EXPECT_EQ(delivered, (Keys{1}));
  EXPECT_FALSE(shared.snapshot().dispatch_armed);
}

// A waiter blocked on another thread and a hand-back or withdrawal from this one. The waiters
// wait far longer than the test's patience, so a lost wake-up shows as a wait that never ends.
class QueueSharedWaits : public ::testing::Test {
 protected:
  static constexpr std::chrono::hours kForever{1};

  // Starts the wait and returns once the waiter is blocked in it.
  void start_waiter(std::function<bool()> wait) {
    // The wait is moved into the thread, as this function returns while it is still in use. The
    // thread also works on the fixture's members, so it has to be joined before the fixture goes
    // away.
    waiter_ = std::thread([this, wait = std::move(wait)] {
      // Stored before done_, so whoever sees done_ set also reads the final result.
      result_ = wait();
      done_ = true;
    });
    // Without this the main thread might change the state before the wait began. The waiter would
    // then find it quiet at once, and the test would pass without a wake-up.
    ASSERT_TRUE(eventually([&] { return shared_.snapshot().progress_waiters == 1; }));
  }
  // Returns whether the waiter came back within the patience; if not, makes the state quiet
  // and notifies through both paths, so that one broken path cannot hang the join.
  bool waiter_returned() {
    // Kept before the rescue below, so a waiter freed by the rescue still counts as one that did
    // not return.
    const bool returned = eventually([&] { return done_.load(); });
    if (!returned) {
      // Empties the runnable list and zeroes the running count. A wake-up alone would not do, as
      // the waiter checks the state again and goes back to sleep if work remains.
      shared_.retire();
      // Never claimed, so withdrawing it takes the withdrawal path and publishing it takes the
      // hand-back path, with the running count still at zero.
      const Key spare[] = {99};
      shared_.accept(spare, false);
      shared_.withdraw(99);
      shared_.publish(99);
    }
    // Needed on both paths: destroying a std::thread that is still joinable ends the whole
    // program.
    waiter_.join();
    return returned;
  }

  // Requests go nowhere, as these tests look at waiters and never at dispatches.
  QueueShared shared_{[] {}};
  std::thread waiter_;
  std::atomic<bool> done_{false};
  std::atomic<bool> result_{false};
};

TEST_F(QueueSharedWaits, WaitQuietIsWokenByAHandBack) {
  const Key keys[] = {1, 2};
  shared_.accept(keys, false);
  ASSERT_TRUE(shared_.claim());
  ASSERT_TRUE(shared_.claim());
  start_waiter([this] { return shared_.wait_quiet(kForever, false); });
  // Brings the running count from 2 to 1, so a waiter woken by it must find the state still busy
  // and carry on waiting.
  shared_.publish(1);
  EXPECT_FALSE(done_.load() && result_.load()) << "quiet while a key was still running";
  shared_.publish(2);
  EXPECT_TRUE(waiter_returned());
  EXPECT_TRUE(result_.load());
}

TEST_F(QueueSharedWaits, WaitQuietCountingRunnableIsWokenByAWithdrawal) {
  const Key keys[] = {1};
  shared_.accept(keys, false);
  // Nothing runs in this test; the runnable key alone holds the waiter, and that because the
  // second argument counts it. With false the wait would be over at once.
  start_waiter([this] { return shared_.wait_quiet(kForever, true); });
  ASSERT_TRUE(shared_.withdraw(1));
  EXPECT_TRUE(waiter_returned());
  EXPECT_TRUE(result_.load());
}

TEST_F(QueueSharedWaits, WaitIdleIsWokenByAHandBack) {
  const Key keys[] = {1};
  shared_.accept(keys, false);
  ASSERT_TRUE(shared_.claim());
  // wait_idle returns nothing, so the comma supplies the bool that start_waiter expects. That
  // value says nothing about the wait, and the return of the waiter is the whole check.
  start_waiter([this] { return shared_.wait_idle(), true; });
  shared_.publish(1);
  EXPECT_TRUE(waiter_returned());
}

}  // namespace
}  // namespace qj
