// The worker-pool driver: one engine pool task per runnable job, each waited for exactly once.
#include "drivers/worker_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <ostream>
#include <thread>
#include <vector>

#include "drivers/recorders.h"
#include "drivers/test_queue.h"

namespace qj {
namespace {

using testing::EngineTest;
using testing::eventually;
using testing::TestQueue;

class WorkerPoolTest : public EngineTest {
 protected:
  void start(JobPriority priority = JobPriority::NORMAL) {
    ASSERT_FALSE(driver.start(queue.runner, ExecutorConfig{"Q5", priority}).has_value());
  }
  // Every task the driver added was waited for once: the pool holds no record of it, and
  // nothing waited twice (which the engine reports as an invalid task id).
  void expect_every_task_waited_once() {
    EXPECT_TRUE(driver.tasks().empty());
    EXPECT_EQ(engine.never_waited_tasks(), 0u);
    EXPECT_TRUE(errors_containing("Invalid Task ID").empty());
  }

  TestQueue queue;
  WorkerPoolDriver driver;
};

TEST_F(WorkerPoolTest, AHundredKeysEachRunOnceOffTheMainThread) {
  start();
  std::vector<Key> keys;
  for (Key key = 1; key <= 100; ++key) keys.push_back(key);
  // In bursts, so that later notifications reap the tasks of earlier ones.
  for (std::size_t burst = 0; burst < 10; ++burst) {
    queue.submit(std::vector<Key>(keys.begin() + burst * 10, keys.begin() + burst * 10 + 10));
    driver.notify(10);
  }
  ASSERT_TRUE(eventually([&] { return queue.run_count() == 100; }));

  std::map<Key, int> times_run;
  for (const testing::Run &run : queue.runs()) {
    ++times_run[run.key];
    EXPECT_NE(run.thread, main_thread) << "key " << run.key;
  }
  EXPECT_EQ(times_run.size(), 100u);
  for (const auto &[key, times] : times_run) EXPECT_EQ(times, 1) << "key " << key;

  queue.shared->stop();
  EXPECT_FALSE(driver.join());
  expect_every_task_waited_once();
}

TEST_F(WorkerPoolTest, SurplusTasksFindNothingAndAreStillWaitedFor) {
  start();
  queue.submit({7});
  driver.notify(3);
  EXPECT_EQ(driver.tasks().size(), 3u);

  ASSERT_TRUE(eventually([&] { return queue.run_count() == 1; }));
  EXPECT_FALSE(driver.join());
  EXPECT_EQ(queue.run_keys(), std::vector<Key>{7});
  expect_every_task_waited_once();

  // The callable stays after a join: a later notification adds tasks that run new keys.
  queue.submit({8});
  driver.notify(1);
  ASSERT_TRUE(eventually([&] { return queue.run_count() == 2; }));
  EXPECT_FALSE(driver.join());
  expect_every_task_waited_once();
}

TEST_F(WorkerPoolTest, FinishedTasksAreReapedAtTheNextNotification) {
  start();
  queue.submit({1, 2});
  driver.notify(2);
  ASSERT_TRUE(eventually([&] { return queue.run_count() == 2 && queue.shared->size() == 0; }));
  // The runs are over, but their tasks may still be returning: wait until the pool says so.
  ASSERT_TRUE(eventually([&] {
    driver.notify(1);  // every notification reaps what is done, then adds one task
    return driver.tasks().size() == 1;
  }));
  queue.shared->stop();
  driver.join();
  expect_every_task_waited_once();
}

TEST_F(WorkerPoolTest, BeforeStartNothingIsAddedOrWaited) {
  driver.notify(3);
  EXPECT_TRUE(driver.tasks().empty());
  EXPECT_FALSE(driver.join());
  EXPECT_FALSE(driver.started());
}

struct PriorityCase {
  const char *name;
  JobPriority priority;
  bool high;
};

void PrintTo(const PriorityCase &c, std::ostream *out) {
  *out << c.name;
}

class WorkerPoolPriority : public WorkerPoolTest, public ::testing::WithParamInterface<PriorityCase> {};

TEST_P(WorkerPoolPriority, OnlyHighQueuesAddHighPriorityTasks) {
  start(GetParam().priority);
  EXPECT_EQ(driver.high_priority(), GetParam().high);
  queue.submit({1});
  driver.notify(1);
  ASSERT_TRUE(eventually([&] { return queue.run_count() == 1; }));
  driver.join();
  expect_every_task_waited_once();
}

// The engine caps how many low-priority tasks run at once (0.3 of its threads, one thread per
// processor); high-priority tasks bypass the cap. So one more job than the cap can only meet at
// a rendezvous when the tasks were added at high priority.
TEST_F(WorkerPoolTest, HighQueueTasksRunPastTheLowPriorityCap) {
  const int threads = static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
  const int low_cap = std::clamp(static_cast<int>(threads * 0.3), 1, threads - 1);
  const std::size_t meeting = static_cast<std::size_t>(low_cap) + 1;
  testing::Rendezvous rendezvous(meeting);
  std::atomic<std::size_t> met{0};
  queue.on_run([&](Key) {
    if (rendezvous.arrive()) met.fetch_add(1);
  });
  start(JobPriority::HIGH);
  std::vector<Key> keys;
  for (Key key = 1; key <= meeting; ++key) keys.push_back(key);
  queue.submit(keys);
  driver.notify(meeting);

  ASSERT_TRUE(eventually([&] { return queue.run_count() == meeting && queue.shared->size() == 0; }));
  EXPECT_EQ(met.load(), meeting);
  driver.join();
  expect_every_task_waited_once();
}

INSTANTIATE_TEST_SUITE_P(Cases, WorkerPoolPriority,
                         ::testing::Values(PriorityCase{"Low", JobPriority::LOW, false},
                                           PriorityCase{"Normal", JobPriority::NORMAL, false},
                                           PriorityCase{"High", JobPriority::HIGH, true}),
                         [](const ::testing::TestParamInfo<PriorityCase> &info) { return info.param.name; });

TEST_F(WorkerPoolTest, RecreateGivesAnUnstartedDriver) {
  start(JobPriority::HIGH);
  const std::unique_ptr<Driver> fresh = driver.recreate();
  const auto &again = dynamic_cast<const WorkerPoolDriver &>(*fresh);
  EXPECT_FALSE(again.started());
  EXPECT_FALSE(again.high_priority());
  EXPECT_TRUE(again.tasks().empty());
}

}  // namespace
}  // namespace qj
