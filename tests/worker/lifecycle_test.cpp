// Stop, restart, leaving and entering the tree, the per-frame tick, and deletion.
#include <atomic>
#include <thread>

#include "queue/class.h"
#include "worker/worker_fixture.h"

namespace qj::worker_test {
namespace {

TEST_F(WorkerTest, ShutdownTellsFirstThenDiscardsAndDropsTheConsumers) {
  Value worker = make_worker(kManual);
  bool exiting_in_handler = false;
  engine.connect(worker, "stopping", engine.callable([&](const Call &) {
    exiting_in_handler = prop(worker, "exiting").as_bool();
    log->add("stopping");
    return Value();
  }));
  engine.call_ok(worker, "using",
                 {Value::string_name("a"), engine.callable([](const Call &) { return Value(); })});
  std::vector<Value> jobs{make_job("a"), make_job("b"), make_job("c")};
  for (const Value &job : jobs) engine.call_ok(worker, "enqueue", {job});
  engine.call_ok(worker, "shutdown");
  EXPECT_TRUE(exiting_in_handler);
  EXPECT_EQ(log->lines(),
            (std::vector<std::string>{"stopping", "discarded a", "discarded b", "discarded c"}));
  for (const Value &job : jobs) EXPECT_EQ(status(job), JobStatus::WAITING);
  EXPECT_EQ(stat(worker, "discarded"), 3);
  EXPECT_EQ(prop(worker, "queues").size(), 0u);
  EXPECT_TRUE(prop(worker, "exiting").as_bool());
  EXPECT_EQ(prop(worker, "using_callables").size(), 0u);
  EXPECT_FALSE(engine.call_ok(worker, "is_processing").as_bool());
  engine.call_ok(worker, "shutdown");  // a second one does nothing
  EXPECT_EQ(log->lines().size(), 4u);
}

// Without the two passes, the LOW queue discarded its work while the HIGH queue's executor still
// ran a job (its waiting job's discarded handler saw the HIGH job unfinished).
TEST_F(WorkerTest, EveryQueueIsJoinedBeforeAnyDiscards) {
  Value worker = make_worker(kNative, 1);
  std::atomic<bool> low_running{false}, high_running{false}, high_done{false}, low_discarded{false};
  Value low_run = make_work("low run", [&] {
    low_running = true;
    while (!prop(worker, "exiting").as_bool()) std::this_thread::yield();
  });
  Value high_queue;
  std::atomic<bool> high_queue_known{false};
  Value high_run = make_work("high run", [&] {
    high_running = true;
    while (!high_queue_known) std::this_thread::yield();
    // Ends once its own queue is being joined, or once the LOW queue has discarded.
    while (!low_discarded && !prop(high_queue, "exiting").as_bool()) std::this_thread::yield();
    high_done = true;
  });
  ASSERT_TRUE(engine.call_ok(worker, "enqueue", {low_run, Value(0)}).as_bool());
  ASSERT_TRUE(engine.call_ok(worker, "enqueue", {high_run, Value(2)}).as_bool());
  high_queue = engine.call_ok(worker, "get_queue", {Value(2)});
  high_queue_known = true;
  ASSERT_TRUE(eventually([&] { return low_running && high_running; }));
  Value low_wait = make_job("low wait");
  bool high_done_at_discard = false;
  engine.connect(low_wait, "discarded", engine.callable([&](const Call &) {
    high_done_at_discard = high_done;
    low_discarded = true;
    return Value();
  }));
  engine.call_ok(worker, "enqueue", {low_wait, Value(0)});
  engine.call_ok(worker, "enqueue", {make_job("high wait"), Value(2)});
  engine.call_ok(worker, "shutdown");
  EXPECT_TRUE(high_done_at_discard);
  EXPECT_EQ(stat(worker, "discarded"), 4);
}

TEST_F(WorkerTest, RestartRecreatesTheSamePrioritiesWithTheirOwnSettings) {
  Value worker = make_worker(kManual);
  log_signal(worker, "stopping");
  log_signal(worker, "restarted");
  engine.call_ok(worker, "restart");  // no queue yet
  EXPECT_EQ(log->lines(), (std::vector<std::string>{"stopping", "restarted"}));
  EXPECT_EQ(prop(worker, "queues").size(), 0u);
  engine.set(worker, "batch_size", Value(5));
  engine.call_ok(worker, "enqueue", {make_job("a"), Value(0)});
  engine.call_ok(worker, "enqueue", {make_job("b"), Value(2)});
  engine.call_ok(worker, "shutdown");
  engine.set(worker, "batch_size", Value(9));
  log->clear();
  engine.call_ok(worker, "restart");
  EXPECT_EQ(log->lines(), std::vector<std::string>{"restarted"});
  EXPECT_FALSE(prop(worker, "exiting").as_bool());
  const Value queues = prop(worker, "queues");
  ASSERT_EQ(queues.size(), 2u);
  for (std::int64_t p : {0, 2}) EXPECT_EQ(prop(queues.get(Value(p)), "batch_size").as_int(), 5) << p;
}

TEST_F(WorkerTest, AStoppingHandlerIsToldWhatItMayStillDo) {
  Value worker = make_worker(kMain, 0);
  log_batches(worker, "worker");
  engine.call_ok(worker, "using", {Value::string_name("a"), engine.callable([&](const Call &) {
                                     log->add("consumer");
                                     return Value();
                                   })});
  ASSERT_TRUE(engine.call_ok(worker, "enqueue", {make_job("a")}).as_bool());
  std::int64_t flushed = -1;
  bool enqueued = true;
  engine.connect(worker, "stopping", engine.callable([&](const Call &) {
    engine.call_ok(worker, "restart");
    enqueued = engine.call_ok(worker, "enqueue", {make_job("late")}).as_bool();
    flushed = engine.call_ok(worker, "flush").as_int();
    return Value();
  }));
  engine.call_ok(worker, "shutdown");
  EXPECT_EQ(warnings("JobWorker:"),
            (std::vector<std::string>{
                "JobWorker: Cannot restart while it is stopping. Restart once shutdown() returns.",
                "JobWorker: Cannot enqueue a job while shutting down."}));
  EXPECT_FALSE(enqueued);
  EXPECT_EQ(flushed, 1);
  EXPECT_EQ(log->lines(), (std::vector<std::string>{"completed a", "worker a a"}));
}

class TreeTest : public WorkerTest {
 public:
  Value worker = make_worker(kManual);
  void leave() { engine.remove_child(engine.root(), worker); }
  void enter() { engine.add_child(engine.root(), worker); }
};

TEST_F(TreeTest, LeavingStopsEnteringRestartsAndParkedJobsLostAreReported) {
  engine.call(worker, "set_name", {Value::string_name("Pathing")});
  enter();
  log_signal(worker, "stopping");
  log_signal(worker, "restarted");
  engine.call_ok(worker, "using",
                 {Value::string_name("a"), engine.callable([](const Call &) { return Value(); })});
  engine.call_ok(worker, "park", {make_job("a")});
  engine.call_ok(worker, "park", {make_job("b")});
  leave();
  EXPECT_TRUE(prop(worker, "exiting").as_bool());
  EXPECT_EQ(log->lines(), (std::vector<std::string>{"stopping", "discarded a", "discarded b"}));
  EXPECT_EQ(prop(worker, "using_callables").size(), 1u);
  EXPECT_FALSE(engine.call_ok(worker, "enqueue", {make_job("c")}).as_bool());
  enter();
  EXPECT_FALSE(prop(worker, "exiting").as_bool());
  EXPECT_EQ(log->lines().back(), "restarted");
  EXPECT_EQ(warnings("left the scene tree"),
            std::vector<std::string>{
                "JobWorker: 'Pathing' discarded 2 jobs when it left the scene tree. Submit them again."});
  EXPECT_FALSE(engine.call_ok(worker, "get_queue", {Value(1)}).is_nil());
  EXPECT_EQ(prop(worker, "using_callables").size(), 1u);
}

TEST_F(TreeTest, AWorkerShutDownStaysStoppedThroughTheTreeAndARestartedOneEntersQuietly) {
  enter();
  engine.call_ok(worker, "shutdown");
  log_signal(worker, "stopping");
  log_signal(worker, "restarted");
  leave();
  enter();
  EXPECT_TRUE(log->lines().empty());
  EXPECT_TRUE(prop(worker, "exiting").as_bool());
  engine.call_ok(worker, "restart");
  leave();
  log->clear();
  engine.call_ok(worker, "restart");  // detached: runs again at once
  EXPECT_FALSE(prop(worker, "exiting").as_bool());
  EXPECT_EQ(log->lines(), std::vector<std::string>{"restarted"});
  enter();
  EXPECT_EQ(log->lines(), std::vector<std::string>{"restarted"});
}

TEST_F(TreeTest, ParkedJobsRunAtTheNextTickAndAnIdleWorkerStopsProcessing) {
  engine.set(worker, "driver", Value(kMain));
  engine.set(worker, "num_threads", Value(0));
  enter();
  engine.frame();
  EXPECT_FALSE(engine.call_ok(worker, "is_processing").as_bool());
  Value job = make_job("a");
  engine.call_ok(worker, "park", {job});
  EXPECT_TRUE(engine.call_ok(worker, "is_processing").as_bool());
  EXPECT_EQ(status(job), JobStatus::QUEUED);
  EXPECT_EQ(engine.call_ok(worker, "get_stat_parked").as_int(), 1);
  ASSERT_TRUE(frames_until([&] { return status(job) == JobStatus::COMPLETED; }));
  EXPECT_EQ(log->lines(), std::vector<std::string>{"completed a"});
  engine.call_ok(worker, "shutdown");
  EXPECT_FALSE(engine.call_ok(worker, "is_processing").as_bool());
}

// The tree and the frames reach the worker as notifications, so a script that extends JobWorker
// with _process, _enter_tree and _exit_tree of its own keeps it ticking, stopping and
// restarting. Had the worker implemented the virtuals instead, the script's would replace them.
TEST_F(TreeTest, AScriptExtendingJobWorkerKeepsItsBehaviour) {
  auto script = std::make_shared<Script>();
  script->path = "res://my_worker.gd";
  std::atomic<int> processed{0};
  script->methods["_process"] = [&](const Call &) {
    ++processed;
    return Value();
  };
  script->methods["_enter_tree"] = [&](const Call &) {
    log->add("script enter exiting=" + std::to_string(prop(worker, "exiting").as_bool()));
    return Value();
  };
  script->methods["_exit_tree"] = [&](const Call &) {
    log->add("script exit exiting=" + std::to_string(prop(worker, "exiting").as_bool()));
    return Value();
  };
  engine.attach_script(worker, script);
  engine.set(worker, "driver", Value(kMain));
  engine.set(worker, "num_threads", Value(0));
  enter();
  log_signal(worker, "stopping");
  log_signal(worker, "restarted");
  Value job = make_job("a");
  engine.call_ok(worker, "park", {job});
  ASSERT_TRUE(frames_until([&] { return status(job) == JobStatus::COMPLETED; }));
  leave();
  enter();
  EXPECT_EQ(log->lines(),
            (std::vector<std::string>{"script enter exiting=0", "completed a", "script exit exiting=0",
                                      "stopping", "restarted", "script enter exiting=0"}));
  // The worker stops its processing when idle only for a node without a _process of its own.
  const int before = processed;
  engine.frames(3);
  EXPECT_EQ(processed, before + 3);
  EXPECT_TRUE(engine.call_ok(worker, "is_processing").as_bool());
  // Out of the tree while the script's captures live; the fixture frees it.
  leave();
}

// Deleting a running worker stops it silently: executors joined, undelivered work discarded.
TEST_F(WorkerTest, DeletionStopsSilently) {
  Value worker = make_worker(kManual);
  log_signal(worker, "stopping");
  engine.call_ok(worker, "enqueue", {make_job("a")});
  engine.free(worker);
  EXPECT_EQ(log->lines(), std::vector<std::string>{"discarded a"});
}

// A shutdown of the queue put off until the next tick (as when it was asked for while the
// queue's main-thread driver was draining).
void put_off_shutdown(const Value &queue) {
  const auto [ref, core] = JobQueue::find(queue.object_id());
  ASSERT_TRUE(core);
  core->shared()->stop();
  core->shared()->shutdown_pending().store(true);
}

// Without the tick's own pending-shutdown step, a queue stopped with its shutdown put off kept
// its jobs for good: admission returns at once on a stopped queue.
TEST_F(WorkerTest, TheTickFinishesAShutdownPutOffOnAQueue) {
  Value worker = make_worker(kManual);
  engine.add_child(engine.root(), worker);
  Value job = make_job("a");
  engine.call_ok(worker, "park", {job});
  put_off_shutdown(engine.call_ok(worker, "get_queue", {Value(1)}));
  engine.frame();
  EXPECT_EQ(log->lines(), std::vector<std::string>{"discarded a"});
  EXPECT_EQ(status(job), JobStatus::WAITING);
}

// Without the core held by the step and the worker looked up by id afterwards, a job's handler
// that freed the Jobs singleton during its frame tick, or during its stop at main-loop shutdown,
// left the rest of the step on freed memory (ASan: heap-use-after-free). (A node freed inside
// its own notification is the engine's own hazard, so the frame callback and the main-loop
// shutdown, which are not, carry the test.)
class FreedMidStep : public WorkerTest {
 public:
  Value jobs = engine.singleton("Jobs");
  Value job = make_job("a");
  FreedMidStep() {
    engine.set(jobs, "driver", Value(kManual));
    engine.connect(job, "discarded", engine.callable([this](const Call &) {
      engine.free(jobs);
      return Value();
    }));
  }
  void expect_gone() {
    EXPECT_FALSE(jobs.object_alive());
    EXPECT_EQ(status(job), JobStatus::WAITING);
    EXPECT_FALSE(engine.has_singleton("Jobs"));
    EXPECT_TRUE(engine.singletons_on_freed_objects().empty());
  }
};

TEST_F(FreedMidStep, DuringTheFrameTick) {
  engine.call_ok(jobs, "park", {job});
  put_off_shutdown(engine.call_ok(jobs, "get_queue", {Value(1)}));
  engine.frame();
  expect_gone();
}

TEST_F(FreedMidStep, DuringTheStopAtMainLoopShutdown) {
  engine.call_ok(jobs, "enqueue", {job});
  engine.shutdown();
  expect_gone();
}

}  // namespace
}  // namespace qj::worker_test
