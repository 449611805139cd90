// The drivers that start no threads: the main-thread drain and the manual driver.
#include "drivers/main_thread.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

#include "drivers/manual.h"
#include "drivers/test_queue.h"

namespace qj {

void PrintTo(RunOutcome outcome, std::ostream *out) {
  *out << (outcome == RunOutcome::kRan            ? "ran"
           : outcome == RunOutcome::kNothingReady ? "nothing"
                                                  : "stopping");
}

namespace {

using testing::CountingSource;
using testing::EngineTest;
using testing::TestQueue;
using Outcomes = std::vector<RunOutcome>;
constexpr RunOutcome kRan = RunOutcome::kRan;
constexpr RunOutcome kNothing = RunOutcome::kNothingReady;

class MainThreadDrainTest : public EngineTest {
 protected:
  // Starts the driver on the queue, through a source that counts the drain's run_next calls.
  void start() {
    source = std::make_shared<CountingSource>(queue.runner);
    ASSERT_FALSE(driver.start(source, ExecutorConfig{"Q1", JobPriority::NORMAL}).has_value());
  }
  void submit(const std::vector<Key> &keys) {
    queue.submit(keys);
    for (std::size_t i = 0; i < keys.size(); ++i) driver.notify(1);
  }

  TestQueue queue;
  MainThreadDriver driver;
  std::shared_ptr<CountingSource> source;
};

TEST_F(MainThreadDrainTest, RunsEveryKeyInOrderOnTheMainThreadInOneDeferredCall) {
  start();
  submit({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});

  // Nothing runs inside notify: the keys wait for the main thread's next idle point.
  EXPECT_EQ(queue.run_count(), 0u);
  EXPECT_TRUE(driver.drain().scheduled());

  ASSERT_TRUE(engine.frames_until([&] { return queue.run_count() == 10; }));
  EXPECT_EQ(queue.run_keys(), (std::vector<Key>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  for (const testing::Run &run : queue.runs()) EXPECT_EQ(run.thread, main_thread) << "key " << run.key;
  // One drain: ten runs and the one attempt that found nothing. A second deferred call would
  // have added another empty attempt.
  engine.frames(2);
  EXPECT_EQ(source->outcomes(),
            (Outcomes{kRan, kRan, kRan, kRan, kRan, kRan, kRan, kRan, kRan, kRan, kNothing}));
  EXPECT_FALSE(driver.drain().scheduled());
  EXPECT_EQ(queue.shared->snapshot().finished.size(), 10u);
}

TEST_F(MainThreadDrainTest, AKeySubmittedByARunRunsInTheSameDrain) {
  bool second_call_pending_during_key_2 = false;
  queue.on_run([&](Key key) {
    if (key == 1) submit({2});
    if (key == 2) second_call_pending_during_key_2 = driver.drain().scheduled();
  });
  start();
  submit({1});

  ASSERT_TRUE(engine.frames_until([&] { return queue.run_count() == 2 && source->outcomes().size() == 4; }));
  EXPECT_EQ(queue.run_keys(), (std::vector<Key>{1, 2}));
  // Key 2 ran while the call its notification scheduled had not begun yet: in the first drain.
  EXPECT_TRUE(second_call_pending_during_key_2);
  // First drain: key 1, key 2, nothing; the second call then finds nothing ready.
  EXPECT_EQ(source->outcomes(), (Outcomes{kRan, kRan, kNothing, kNothing}));
}

TEST_F(MainThreadDrainTest, AShutdownRequestedDuringARunIsFinishedByTheDrainRightAfterIt) {
  bool join_refused_during_run = false;
  bool key_1_handed_back_before_finish = false;
  queue.on_run([&](Key key) {
    if (key != 1) return;
    // The queue asks its driver to join; the driver cannot while the run is on its stack, so
    // the queue puts the shutdown off.
    join_refused_during_run = driver.join();
    queue.shared->shutdown_pending().store(true);
  });
  queue.on_finish_shutdown([&] {
    const std::vector<Key> finished = queue.shared->snapshot().finished;
    key_1_handed_back_before_finish = finished == std::vector<Key>{1};
    queue.shared->stop();
    queue.shared->shutdown_pending().store(false);
  });
  start();
  submit({1, 2, 3});

  ASSERT_TRUE(engine.frames_until([&] { return queue.finished_shutdowns() == 1; }));
  engine.frames(2);
  EXPECT_TRUE(join_refused_during_run);
  EXPECT_TRUE(key_1_handed_back_before_finish);
  // The drain stopped after the shutdown: the other keys never ran.
  EXPECT_EQ(queue.run_keys(), (std::vector<Key>{1}));
  EXPECT_EQ(queue.finished_shutdowns(), 1);
  EXPECT_FALSE(driver.join());
}

struct QuietCase {
  const char *name;
  bool started;
  bool stopped;
};

void PrintTo(const QuietCase &c, std::ostream *out) {
  *out << c.name;
}

class MainThreadDrainQuiet : public MainThreadDrainTest, public ::testing::WithParamInterface<QuietCase> {};

TEST_P(MainThreadDrainQuiet, NotificationSchedulesNothing) {
  const QuietCase &c = GetParam();
  if (c.started) start();
  if (c.stopped) queue.shared->stop();
  submit({1});

  EXPECT_FALSE(driver.drain().scheduled());
  engine.frames(3);
  EXPECT_EQ(queue.run_count(), 0u);
  if (source) {
    EXPECT_TRUE(source->outcomes().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MainThreadDrainQuiet,
                         ::testing::Values(QuietCase{"BeforeStart", false, false},
                                           QuietCase{"WhileStopping", true, true}),
                         [](const ::testing::TestParamInfo<QuietCase> &info) { return info.param.name; });

TEST_F(MainThreadDrainTest, TheDrainFunctionRunsTheRunnableKeysNowOnTheCallingThread) {
  start();
  queue.submit({4, 5, 6});  // no notification: only the drain function can run them
  const MainThreadDrain drain = driver.main_thread_drain();
  ASSERT_TRUE(drain);

  drain();

  EXPECT_EQ(queue.run_keys(), (std::vector<Key>{4, 5, 6}));
  EXPECT_EQ(source->outcomes(), (Outcomes{kRan, kRan, kRan, kNothing}));
}

TEST_F(MainThreadDrainTest, ADeferredCallOutlivesItsDriverAndThenRunsNothing) {
  {
    MainThreadDriver short_lived;
    ASSERT_FALSE(short_lived.start(queue.runner, ExecutorConfig{"Q2", JobPriority::LOW}).has_value());
    queue.submit({1});
    short_lived.notify(1);
  }
  // The queue stops as it releases its driver; the scheduled call still comes.
  queue.shared->stop();
  engine.frames(3);
  EXPECT_EQ(queue.run_count(), 0u);
}

TEST_F(EngineTest, AManualQueueRunsNothingWhateverIsNotified) {
  TestQueue queue;
  ManualDriver driver;
  std::weak_ptr<Runner> kept = queue.runner;
  ASSERT_FALSE(driver.start(queue.runner, ExecutorConfig{"Q3", JobPriority::HIGH}).has_value());
  queue.submit({1, 2});
  driver.notify(2);
  engine.frames(3);

  EXPECT_EQ(queue.run_count(), 0u);
  EXPECT_FALSE(driver.claims_jobs());
  EXPECT_FALSE(driver.main_thread_drain());
  EXPECT_FALSE(driver.join());
  // It keeps no reference: only the queue's own remains.
  EXPECT_EQ(kept.use_count(), 1);
}

}  // namespace
}  // namespace qj
