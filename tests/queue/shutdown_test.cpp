// Shutdown and release, manual mode and selection, and the trace sinks that call back into the
// queue while it admits.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include "queue/queue_fixture.h"
#include "trace/sink.h"

namespace qj::queue_test {
namespace {

TEST_F(QueueTest, ShutdownDiscardsRunnableThenParkedThenFinishedJobs) {
  Value queue = make_queue(kNative, 64, 1);
  Value finished = make_job("finished");
  engine.call_ok(queue, "enqueue", {finished});
  // No frame runs while it waits, so the finished job stays undelivered.
  for (int i = 0; i < 2000000 && engine.call_ok(queue, "pending_result_count").as_int() == 0; ++i)
    std::this_thread::yield();
  ASSERT_EQ(engine.call_ok(queue, "pending_result_count").as_int(), 1);
  // The executor is held by a job that finishes only once the queue has stopped.
  Value blocker = engine.instantiate("Job");
  engine.set(blocker, "id", Value::string_name("blocker"));
  std::atomic<bool> running{false};
  engine.set(blocker, "workload", engine.callable([&](const Call &) {
    running = true;
    while (!engine.get(queue, "exiting").as_bool()) std::this_thread::yield();
    return Value::dictionary();
  }));
  engine.call_ok(queue, "enqueue", {blocker});
  while (!running) std::this_thread::yield();
  Value runnable = make_job("runnable"), parked = make_job("parked");
  engine.call_ok(queue, "enqueue", {runnable});
  engine.call_ok(queue, "park", {parked});
  engine.call_ok(queue, "shutdown");
  EXPECT_EQ(log->lines(),
            (std::vector<std::string>{"discarded runnable", "discarded parked", "discarded finished"}));
  EXPECT_EQ(stat(queue, "discarded"), 4);
  EXPECT_EQ(stat(queue, "delivered"), 0);
  for (const Value &job : {finished, runnable, parked, blocker}) EXPECT_EQ(status(job), JobStatus::WAITING);
  engine.call_ok(queue, "shutdown");  // a second one finds nothing
  EXPECT_EQ(stat(queue, "discarded"), 4);
}

TEST_F(QueueTest, AShutdownFromItsOwnDrainJobCompletesOnceThatJobReturns) {
  Value queue = make_queue(kMain, 64, 0);
  Value self = make_job("self"), other = make_job("other");
  std::size_t lines_inside = 99;
  engine.set(self, "workload", engine.callable([&](const Call &) {
    engine.call_ok(queue, "shutdown");
    lines_inside = log->lines().size();
    return Value::dictionary();
  }));
  engine.call_ok(queue, "enqueue", {self});
  engine.call_ok(queue, "enqueue", {other});
  ASSERT_TRUE(frames_until([&] { return log->lines().size() == 2; }));
  EXPECT_EQ(lines_inside, 0u) << "nothing is discarded while the job runs";
  EXPECT_EQ(log->lines(), (std::vector<std::string>{"discarded other", "discarded self"}));
}

TEST_F(QueueTest, AQueueReleasedOnTheMainThreadDiscardsItsJobs) {
  Value job = make_job("left");
  {
    Value queue = make_queue(kManual);
    engine.call_ok(queue, "enqueue", {job});
  }
  EXPECT_EQ(log->lines(), std::vector<std::string>{"discarded left"});
  EXPECT_EQ(status(job), JobStatus::WAITING);
}

// Without the hand-over to the main thread, a queue released on another thread left its jobs
// QUEUED for good and its pool tasks unwaited (the host fails the test for those at exit).
TEST_F(QueueTest, AQueueReleasedOnAnotherThreadIsShutDownOnTheMainThread) {
  for (std::int64_t driver : {kNative, kPool, kGodot}) {
    log = std::make_shared<Log>();
    Value parked = make_job("parked");
    auto holder = std::make_unique<Value>(make_queue(driver, 64, 2));
    engine.call_ok(*holder, "park", {parked});
    std::thread([&] { holder.reset(); }).join();
    ASSERT_TRUE(frames_until([&] { return status(parked) == JobStatus::WAITING; })) << driver;
    EXPECT_EQ(log->lines(), std::vector<std::string>{"discarded parked"});
  }
}

// Without keeping the core alive, a release during a put-off shutdown lost the jobs.
TEST_F(QueueTest, AShutdownPutOffWhileTheQueueIsReleasedStillCompletes) {
  auto holder = std::make_shared<std::optional<Value>>(make_queue(kMain, 64, 0));
  Value self = make_job("self"), parked = make_job("parked");
  engine.set(self, "workload", engine.callable([holder](const Call &) {
    qjhost::Engine::current().call_ok(**holder, "shutdown");
    holder->reset();  // the last reference goes while the job still runs inline
    return Value::dictionary();
  }));
  engine.call_ok(**holder, "park", {parked});
  engine.call_ok(**holder, "enqueue", {self});
  ASSERT_TRUE(frames_until([&] { return log->lines().size() == 2; }));
  EXPECT_EQ(status(parked), JobStatus::WAITING);
  EXPECT_EQ(status(self), JobStatus::WAITING);
}

TEST_F(QueueTest, ManualQueuesRunChosenJobsAndListThemRunnableFirst) {
  Value queue = make_queue(kManual);
  Value p1 = make_job("p1"), r1 = make_job("r1"), p2 = make_job("p2"), r2 = make_job("r2");
  engine.call_ok(queue, "park", {p1});
  engine.call_ok(queue, "enqueue", {r1});
  engine.call_ok(queue, "park", {p2});
  engine.call_ok(queue, "enqueue", {r2});
  Value queued = engine.call_ok(queue, "queued_jobs");
  ASSERT_EQ(queued.size(), 4u);
  const std::vector<Value> order{r1, r2, p1, p2};
  for (std::size_t i = 0; i < order.size(); ++i)
    EXPECT_EQ(queued.at(i).object_id(), order[i].object_id()) << i;
  EXPECT_TRUE(engine.call_ok(queue, "run_queued", {p1}).as_bool());
  EXPECT_EQ(log->lines(), std::vector<std::string>{"completed p1"}) << "delivered before it returns";
  EXPECT_FALSE(engine.call_ok(queue, "run_queued", {p1}).as_bool());
  EXPECT_FALSE(engine.call_ok(queue, "run_queued", {make_job("stranger")}).as_bool());
  EXPECT_TRUE(engine.call_ok(queue, "withdraw", {r1}).as_bool());
  EXPECT_EQ(status(r1), JobStatus::WAITING);
  EXPECT_EQ(engine.call_ok(queue, "queued_jobs").size(), 2u);
  EXPECT_FALSE(engine.call_ok(queue, "withdraw", {r1}).as_bool());
  engine.call_ok(queue, "shutdown");
  EXPECT_EQ(log->lines(), (std::vector<std::string>{"completed p1", "discarded r2", "discarded p2"}));
}

TEST_F(QueueTest, AChosenJobThatShutsItsQueueDownIsDiscardedWithTheRest) {
  Value queue = make_queue(kManual);
  Value chosen = make_job("chosen"), other = make_job("other");
  engine.set(chosen, "workload", engine.callable([&](const Call &) {
    engine.call_ok(queue, "shutdown");
    return Value::dictionary();
  }));
  engine.call_ok(queue, "enqueue", {chosen});
  engine.call_ok(queue, "enqueue", {other});
  EXPECT_TRUE(engine.call_ok(queue, "run_queued", {chosen}).as_bool());
  EXPECT_EQ(log->lines(), (std::vector<std::string>{"discarded other", "discarded chosen"}));
}

TEST_F(QueueTest, RunQueuedOnAQueueThatRunsItsOwnJobsWarns) {
  Value queue = make_queue(kMain, 64, 0);
  Value job = make_job("job");
  engine.call_ok(queue, "enqueue", {job});
  EXPECT_FALSE(engine.call_ok(queue, "run_queued", {job}).as_bool());
  EXPECT_EQ(warnings_containing("runs its own jobs"),
            std::vector<std::string>{"JobQueue: 'DeferredJobQueue: Normal 64' runs its own jobs. Only a "
                                     "MANUAL queue runs a chosen one."});
  ASSERT_TRUE(frames_until([&] { return status(job) == JobStatus::COMPLETED; }));
  engine.call_ok(queue, "shutdown");
}

// A native sink that calls into the queue from its hooks, as a script sink could.
class CallingSink final : public TraceSink {
 public:
  std::function<void()> on_register, on_submit;
  std::int64_t begin(gdx::ObjectId, const gdx::StringName &operation, JobTraceKind, std::int64_t) override {
    if (operation.utf8() == "submit" && on_submit) std::exchange(on_submit, nullptr)();
    return 1;
  }
  void end(std::int64_t) override {}
  void register_owner(gdx::ObjectId, const gdx::StringName &label) override {
    if (label.utf8().starts_with("DeferredJobQueue") && on_register) std::exchange(on_register, nullptr)();
  }
  void register_thread(const gdx::StringName &) override {}
};

// Without the driver in use for the whole start step, the job the sink submitted was reported
// to a driver that had not started, and stayed QUEUED.
TEST_F(QueueTest, AJobASinkSubmitsDuringTheStartStepRuns) {
  auto sink = std::make_shared<CallingSink>();
  Trace::install_native_sink(sink);
  Value queue = make_queue(kMain, 64, 0);
  Value inner = make_job("inner");
  sink->on_register = [&] { EXPECT_TRUE(engine.call_ok(queue, "enqueue", {inner}).as_bool()); };
  EXPECT_EQ(engine.call_ok(queue, "enqueue_array", {Value::array()}).as_int(), 0);
  ASSERT_TRUE(frames_until([&] { return status(inner) == JobStatus::COMPLETED; }));
  engine.call_ok(queue, "shutdown");
}

// Without the recount, accept reported jobs the nested shutdown had already discarded and left
// their keys in the stopped queue.
TEST_F(QueueTest, AShutdownNestedInAdmissionLeavesOnlyWhatTheQueueOwns) {
  auto sink = std::make_shared<CallingSink>();
  Trace::install_native_sink(sink);
  Trace::set_enabled(true);
  Value queue = make_queue(kMain, 64, 0);
  Value a = make_job("a"), b = make_job("b");
  engine.call_ok(queue, "enqueue_array", {Value::array()});  // started, with nothing to submit
  sink->on_submit = [&] { engine.call_ok(queue, "shutdown"); };
  Value jobs = Value::array();
  jobs.push_back(a);
  jobs.push_back(b);
  EXPECT_EQ(engine.call_ok(queue, "enqueue_array", {jobs}).as_int(), 0);
  Trace::set_enabled(false);
  EXPECT_EQ(engine.call_ok(queue, "size").as_int(), 0);
  EXPECT_EQ(status(a), JobStatus::WAITING);
  EXPECT_EQ(status(b), JobStatus::WAITING) << "b came after the stop and was refused untouched";
  engine.frames(2);
  EXPECT_EQ(log->lines(), std::vector<std::string>{"discarded a"});
}

}  // namespace
}  // namespace qj::queue_test
