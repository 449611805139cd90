// The thread-pool driver over both spawners: concurrency, joining, thread names, and starts
// that the platform refuses.
#include "drivers/thread_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "drivers/godot_threads.h"
#include "drivers/native_threads.h"
#include "drivers/os_thread.h"
#include "drivers/recorders.h"
#include "drivers/test_queue.h"

namespace qj {
namespace {

using testing::EngineTest;
using testing::eventually;
using testing::RecordingSpawner;
using testing::Rendezvous;
using testing::SinkScope;
using testing::TestQueue;
using testing::ThreadNameSink;

struct SpawnerCase {
  const char *name;
  std::function<std::shared_ptr<ThreadSpawner>()> make;
  std::optional<std::string> os_name_of_first;  // what the OS shows for worker 0, when we name it
};

void PrintTo(const SpawnerCase &c, std::ostream *out) {
  *out << c.name;
}

class ThreadPoolOn : public EngineTest, public ::testing::WithParamInterface<SpawnerCase> {
 protected:
  std::unique_ptr<ThreadPoolDriver> pool(std::uint64_t threads) {
    return std::make_unique<ThreadPoolDriver>(GetParam().make(), threads);
  }
  void start(ThreadPoolDriver &driver, JobPriority priority = JobPriority::NORMAL) {
    const std::optional<DriverError> error = driver.start(queue.runner, ExecutorConfig{"Q7", priority});
    ASSERT_FALSE(error.has_value()) << error->text();
  }
  // The queue switches to stopping before it joins its driver.
  void stop_and_join(ThreadPoolDriver &driver) {
    queue.shared->stop();
    EXPECT_FALSE(driver.join());
  }

  // Members go in reverse order: the queue first, then this scope, then the engine in the base
  // class. The sink is thus removed while the engine is still up; keep it declared here rather
  // than in the tests.
  SinkScope sink_scope;
  TestQueue queue;
};

TEST_P(ThreadPoolOn, ExecutorsRunJobsAtTheSameTime) {
  constexpr std::size_t kThreads = 4;
  Rendezvous rendezvous(kThreads);
  std::atomic<int> met{0};
  // Set before start() because executors read the hook without a lock. Each run blocks until four
  // have arrived; with only three threads a first wait would time out before the fourth job began,
  // and met would stay below 4.
  queue.on_run([&](Key) {
    if (rendezvous.arrive()) met.fetch_add(1);
  });
  const auto driver = pool(kThreads);
  start(*driver);
  queue.submit({1, 2, 3, 4});
  driver->notify(4);

  // Waits for the queue to empty as well, since a run is counted before its hook is called;
  // run_count() alone could reach 4 while met is still being raised.
  ASSERT_TRUE(eventually([&] { return queue.run_count() == kThreads && queue.shared->size() == 0; }));
  // Every run waited for the other three: four threads ran them at once.
  EXPECT_EQ(met.load(), static_cast<int>(kThreads));
  std::set<std::thread::id> threads;
  for (const testing::Run &run : queue.runs()) threads.insert(run.thread);
  EXPECT_EQ(threads.size(), kThreads);
  EXPECT_EQ(threads.count(main_thread), 0u);
  stop_and_join(*driver);
}

TEST_P(ThreadPoolOn, JoinWaitsForTheJobThatIsRunning) {
  std::atomic<bool> started{false};
  std::atomic<bool> saw_join{false};
  std::atomic<bool> finished{false};
  queue.on_run([&](Key) {
    started = true;
    // Holds the executor until the join has begun: the queue is stopping and the join's wake
    // token waits, unclaimed, for this busy executor.
    saw_join = eventually([&] { return queue.shared->exiting() && queue.shared->tokens().available() > 0; });
    finished = true;
  });
  const auto driver = pool(1);
  start(*driver);
  queue.submit({1});
  driver->notify(1);
  // The job must be running, not merely queued, before the stop: otherwise the stop could come
  // first and the test would no longer be about a running job.
  ASSERT_TRUE(eventually([&] { return started.load(); }));

  // Blocks here while the hook waits for exactly what this call does: first the stopping state,
  // then the join's token. Were the join to return early, finished could still be false below.
  stop_and_join(*driver);

  EXPECT_TRUE(saw_join);
  EXPECT_TRUE(finished);
  EXPECT_EQ(queue.shared->snapshot().finished, std::vector<Key>{1});
  EXPECT_EQ(driver->started_threads(), 0u);
}

TEST_P(ThreadPoolOn, EachExecutorRegistersItsNameFromItsOwnThread) {
  // Installed before the pool starts, or the first workers could register with no sink to hear
  // them.
  const auto sink = ThreadNameSink::install();
  const auto driver = pool(3);
  start(*driver, JobPriority::HIGH);
  // Registration happens on the workers' own threads and may lag behind start(), so the test waits
  // for all three entries.
  ASSERT_TRUE(eventually([&] { return sink->names().size() == 3; }));

  std::vector<testing::ThreadName> names = sink->names();
  // Threads register in whatever order they get to run. Sorting by label puts worker i at index i,
  // which holds for up to ten workers; as text, "worker 10" sorts before "worker 2".
  std::sort(names.begin(), names.end(), [](const auto &a, const auto &b) { return a.label < b.label; });
  std::set<std::thread::id> name_threads;
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(names[i].label, "Jobs/High pool Q7 worker " + std::to_string(i));
    EXPECT_NE(names[i].thread, main_thread);
    name_threads.insert(names[i].thread);
  }
  EXPECT_EQ(name_threads.size(), 3u);
  if (GetParam().os_name_of_first) {
    EXPECT_EQ(names[0].os_name, *GetParam().os_name_of_first);
  }

  // The named threads are the ones that run the jobs.
  queue.submit({1, 2, 3, 4, 5, 6});
  driver->notify(6);
  ASSERT_TRUE(eventually([&] { return queue.run_count() == 6; }));
  // Checks membership only: six short jobs may well be shared among fewer than three threads.
  for (const testing::Run &run : queue.runs()) EXPECT_EQ(name_threads.count(run.thread), 1u) << run.key;
  stop_and_join(*driver);
}

TEST_P(ThreadPoolOn, ASecondJoinWakesNobodyAndReturnsAtOnce) {
  const auto driver = pool(2);
  start(*driver);
  stop_and_join(*driver);
  EXPECT_EQ(driver->started_threads(), 0u);
  EXPECT_EQ(queue.shared->tokens().available(), 0u);  // each executor took its one token

  // The first join leaves no tokens, since each of the two executors took one. A second join that
  // released one per configured executor would leave two tokens with nobody to claim them, which
  // the check after it would catch.
  EXPECT_FALSE(driver->join());
  EXPECT_EQ(queue.shared->tokens().available(), 0u);
  EXPECT_EQ(driver->executor_count(), 2u);
}

TEST_P(ThreadPoolOn, RecreateGivesAnUnstartedPoolOnTheSameSpawner) {
  const auto driver = pool(3);
  start(*driver);
  // Made while the original is still running. The new driver shares the spawner and the thread
  // count but none of the run state: no threads and no work source.
  const std::unique_ptr<Driver> fresh = driver->recreate();
  // A cast to a reference throws std::bad_cast on a mismatch, so a driver of another kind fails
  // the test here.
  const auto &again = dynamic_cast<const ThreadPoolDriver &>(*fresh);
  EXPECT_EQ(again.spawner(), driver->spawner());
  EXPECT_EQ(again.executor_count(), 3u);
  EXPECT_EQ(again.started_threads(), 0u);
  EXPECT_FALSE(again.has_work());
  EXPECT_EQ(again.label(), driver->label());
  stop_and_join(*driver);
}

// "Jobs/High pool " is 5 + 4 + 1 + 4 + 1 = 15 bytes, trailing space included, so on a system that
// cuts names the queue label and worker number are lost. The engine's spawner has no expected OS
// name, and the check is skipped for it.
INSTANTIATE_TEST_SUITE_P(
    Spawners, ThreadPoolOn,
    ::testing::Values(SpawnerCase{"NativeThreads", [] { return std::make_shared<NativeThreads>(); },
                                  std::string(testing::kOsCutsThreadNames ? "Jobs/High pool "
                                                                          : "Jobs/High pool Q7 worker 0")},
                      SpawnerCase{"GodotThreads", [] { return std::make_shared<GodotThreads>(); },
                                  std::nullopt}),
    [](const ::testing::TestParamInfo<SpawnerCase> &info) { return info.param.name; });

TEST_F(EngineTest, NotifyAndJoinBeforeStartDoNothing) {
  TestQueue queue;
  ThreadPoolDriver driver(std::make_shared<NativeThreads>(), 2);
  driver.notify(3);
  EXPECT_FALSE(driver.join());
  EXPECT_EQ(queue.shared->tokens().available(), 0u);
  EXPECT_EQ(driver.started_threads(), 0u);
}

TEST_F(EngineTest, EveryThreadIsAskedForWithItsNameAndTheQueuesPriority) {
  TestQueue queue;
  // Has no refuse function, so each request is recorded and then starts a real OS thread; that is
  // why the queue has to be stopped and the driver joined before the test ends.
  auto spawner = std::make_shared<RecordingSpawner>();
  ThreadPoolDriver driver(spawner, 2);
  ASSERT_FALSE(driver.start(queue.runner, ExecutorConfig{"Q3", JobPriority::HIGH}).has_value());
  queue.shared->stop();
  driver.join();

  const std::vector<RecordingSpawner::Request> requests = spawner->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].name, "Jobs/High pool Q3 worker 0");
  EXPECT_EQ(requests[1].name, "Jobs/High pool Q3 worker 1");
  for (const auto &request : requests) EXPECT_EQ(request.priority, JobPriority::HIGH);
  EXPECT_EQ(ThreadPoolDriver::thread_name(JobPriority::LOW, "q", 12), "Jobs/Low pool q worker 12");
  EXPECT_EQ(ThreadPoolDriver::thread_name(JobPriority::NORMAL, "q", 0), "Jobs/Normal pool q worker 0");
}

TEST_F(EngineTest, WhenNoThreadStartsTheErrorCarriesTheLastRefusal) {
  TestQueue queue;
  // Indexes 0, 1 and 2 give codes 10, 11 and 12, so the 12 in the returned error shows that it
  // holds the last refusal, not the first.
  ThreadPoolDriver driver(std::make_shared<RecordingSpawner>([](std::size_t index) {
                            return SpawnError{SpawnError::ThreadStart{static_cast<std::int64_t>(10 + index)}};
                          }),
                          3);
  const std::optional<DriverError> error = driver.start(queue.runner, ExecutorConfig{"Q4", JobPriority::LOW});

  ASSERT_TRUE(error.has_value());
  // The thread count followed by the spawner's describe() text.
  EXPECT_EQ(error->label, "3 Recorded threads");
  EXPECT_EQ(error->cause.text(), "Thread.start() returned error 12");
  EXPECT_EQ(errors_containing("JobQueue: Could not start thread"),
            (std::vector<std::string>{
                "JobQueue: Could not start thread 0 for 'Q4': Thread.start() returned error 10.",
                "JobQueue: Could not start thread 1 for 'Q4': Thread.start() returned error 11.",
                "JobQueue: Could not start thread 2 for 'Q4': Thread.start() returned error 12."}));
  // The work source is kept all the same, and join still works.
  EXPECT_TRUE(driver.has_work());
  EXPECT_FALSE(driver.join());
}

// Engine threads that the engine refuses, through the host's fault switches.
struct StartFailureCase {
  const char *name;
  bool no_thread_class;
  // Zero-based indexes of the start calls to refuse; empty means the case installs no start fault.
  std::set<int> refused_starts;
  std::int64_t start_error;
  std::uint64_t threads;
  std::vector<std::string> errors;
  std::string driver_error;  // "" when start succeeds
};

void PrintTo(const StartFailureCase &c, std::ostream *out) {
  *out << c.name;
}

class GodotPoolStartFailure : public EngineTest, public ::testing::WithParamInterface<StartFailureCase> {};

TEST_P(GodotPoolStartFailure, ReportsEachRefusedThreadAndFailsOnlyWhenNoneStarted) {
  const StartFailureCase &c = GetParam();
  engine.faults().no_thread_class = c.no_thread_class;
  engine.faults().thread_start_error = c.start_error;
  if (!c.refused_starts.empty()) {
    engine.faults().thread_start_fails = [refused = c.refused_starts](int index) {
      return refused.count(index) > 0;
    };
  }
  TestQueue queue;
  ThreadPoolDriver driver(std::make_shared<GodotThreads>(), c.threads);

  const std::optional<DriverError> error =
      driver.start(queue.runner, ExecutorConfig{"Q1", JobPriority::NORMAL});

  EXPECT_EQ(errors_containing("JobQueue: Could not start thread"), c.errors);
  // Success becomes an empty string, so one comparison covers both the exact message and the
  // absence of an error.
  EXPECT_EQ(error ? error->text() : std::string(), c.driver_error);
  EXPECT_EQ(driver.executor_count(), c.threads);
  // Each refused thread prints one error, so the rest must have started: 4 - 1 = 3 in the last
  // case, and 0 in the other two, where no keys are submitted.
  const std::size_t started = c.threads - c.errors.size();
  EXPECT_EQ(driver.started_threads(), started);

  // The threads that did start serve the queue.
  if (started > 0) {
    queue.submit({1, 2, 3, 4, 5, 6});
    driver.notify(6);
    EXPECT_TRUE(eventually([&] { return queue.run_count() == 6; }));
  }
  queue.shared->stop();
  EXPECT_FALSE(driver.join());
  EXPECT_EQ(driver.started_threads(), 0u);
}

// Only a pool with no thread at all reports a driver error. When one start of four is refused, its
// own error line names thread 1 with code 31, but start() succeeds.
INSTANTIATE_TEST_SUITE_P(
    Cases, GodotPoolStartFailure,
    ::testing::Values(
        StartFailureCase{
            "NoThreadClass",
            true,
            {},
            22,
            2,
            {"JobQueue: Could not start thread 0 for 'Q1': Godot's Thread class is unavailable.",
             "JobQueue: Could not start thread 1 for 'Q1': Godot's Thread class is unavailable."},
            "2 Godot threads could not start any executor (Godot's Thread class is unavailable). Check "
            "the platform's thread limits, or use JobQueue.Driver.MAIN_THREAD."},
        StartFailureCase{
            "EveryStartRefused",
            false,
            {0, 1, 2},
            22,
            3,
            {"JobQueue: Could not start thread 0 for 'Q1': Thread.start() returned error 22.",
             "JobQueue: Could not start thread 1 for 'Q1': Thread.start() returned error 22.",
             "JobQueue: Could not start thread 2 for 'Q1': Thread.start() returned error 22."},
            "3 Godot threads could not start any executor (Thread.start() returned error 22). Check the "
            "platform's thread limits, or use JobQueue.Driver.MAIN_THREAD."},
        StartFailureCase{"OneOfFourRefusedStillStarts",
                         false,
                         {1},
                         31,
                         4,
                         {"JobQueue: Could not start thread 1 for 'Q1': Thread.start() returned error 31."},
                         ""}),
    [](const ::testing::TestParamInfo<StartFailureCase> &info) { return info.param.name; });

}  // namespace
}  // namespace qj
