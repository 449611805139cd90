// The "Jobs" engine singleton: installed at SCENE initialization, ticked by the frame callback,
// stopped with the main loop, gone at SCENE deinitialization.
#include "lib/entry.h"
#include "worker/worker_fixture.h"

namespace qj::worker_test {
namespace {

// Leaves the fixture after initialize, with the library loaded but the main loop not started. It
// shows what exists from initialization alone.
class BeforeStartup : public WorkerTest {
 public:
  BeforeStartup() : WorkerTest(false) {}
};

TEST_F(BeforeStartup, JobsIsAnIdleWorkerOutsideTheTree) {
  ASSERT_TRUE(engine.has_singleton("Jobs"));
  Value jobs = engine.singleton("Jobs");
  EXPECT_EQ(engine.call_ok(jobs, "get_class").as_string(), "JobWorker");
  EXPECT_EQ(engine.call_ok(jobs, "get_name").as_string(), "Jobs");
  EXPECT_EQ(prop(jobs, "queues").size(), 0u);
  EXPECT_FALSE(engine.call_ok(jobs, "is_inside_tree").as_bool());
}

TEST_F(WorkerTest, JobsParkedOnTheSingletonRunOnTheNextFrame) {
  Value jobs = engine.singleton("Jobs");
  // Set before the first job, because the worker makes a priority's queue when it accepts a job
  // for it.
  engine.set(jobs, "num_threads", Value(0));
  Value job = make_job("a");
  ASSERT_TRUE(engine.call_ok(jobs, "park", {job}).as_bool());
  EXPECT_EQ(engine.call_ok(jobs, "get_stat_parked").as_int(), 1);
  // Neither flush nor run_queued is called, so frames alone must carry the parked job to
  // COMPLETED.
  ASSERT_TRUE(frames_until([&] { return status(job) == JobStatus::COMPLETED; }));
  EXPECT_EQ(log->lines(), std::vector<std::string>{"completed a"});
}

TEST_F(WorkerTest, AfterMainLoopShutdownJobsRefusesWorkAndAfterDeinitializationItIsGone) {
  Value jobs = engine.singleton("Jobs");
  // With the manual driver the job stays queued until shutdown, which gives the stop something to
  // discard.
  engine.set(jobs, "driver", Value(kManual));
  Value job = make_job("a");
  engine.call_ok(jobs, "enqueue", {job});
  log_signal(jobs, "stopping");
  engine.shutdown();
  // The order matters: listeners hear "stopping" before the worker gives up its jobs.
  EXPECT_EQ(log->lines(), (std::vector<std::string>{"stopping", "discarded a"}));
  // The worker outlives the main loop and still answers calls, refusing with a warning. Only
  // deinitialize below frees it and removes its name.
  EXPECT_FALSE(engine.call_ok(jobs, "enqueue", {make_job("b")}).as_bool());
  EXPECT_EQ(warnings("shutting down"),
            std::vector<std::string>{"JobWorker: Cannot enqueue a job while shutting down."});
  engine.deinitialize();
  EXPECT_FALSE(engine.has_singleton("Jobs"));
  EXPECT_FALSE(jobs.object_alive());
}

// Uses a plain TEST because the fixture's constructor already initializes the library, which would
// leave no moment to take the name first.
TEST(JobsSingleton, AnotherOwnersJobsIsLeftAloneWithAWarning) {
  qjhost::Engine engine;
  Value mine = engine.instantiate("Node");
  // Must come before initialize, where the library would otherwise register its own "Jobs".
  engine.call_ok(engine.singleton("Engine"), "register_singleton", {Value::string_name("Jobs"), mine});
  engine.load_entry(&quelt_jobs_library_init);
  engine.initialize();
  engine.startup();
  engine.frames(2);
  EXPECT_EQ(
      engine.texts_containing("Jobs", qjhost::Print::Severity::Warning),
      std::vector<std::string>{
          "Jobs: An engine singleton named 'Jobs' already exists. quelt-jobs did not register its own."});
  // Compares object ids, since finding some singleton under the name would not show whose it is.
  // No monitors are added either, as there is no worker of the library's to read.
  EXPECT_EQ(engine.singleton("Jobs").object_id(), mine.object_id());
  EXPECT_EQ(engine.call_ok(engine.singleton("Performance"), "get_custom_monitor_names").size(), 0u);
  // The shared render context is still shared out and closed with the main loop.
  Value shared = engine.call_ok(engine.instantiate("JobRenderContext"), "get_shared");
  EXPECT_FALSE(shared.is_nil());
  engine.shutdown();
  EXPECT_TRUE(engine.call_ok(engine.instantiate("JobRenderContext"), "peek_shared").is_nil());
  engine.deinitialize();
  // Deinitialization must not remove a name the library did not register.
  EXPECT_TRUE(engine.has_singleton("Jobs"));
  // Unregistered before the node is freed, so the engine never holds a name for a dead object.
  engine.call_ok(engine.singleton("Engine"), "unregister_singleton", {Value::string_name("Jobs")});
  engine.free(mine);
}

// Without the withdrawal at deletion, the engine's "Jobs" was left on the freed worker and its
// monitors called a dead object (the host fails the test on such an entry).
TEST_F(WorkerTest, AJobsFreedByAScriptOrWithATreeGoesFromTheEngine) {
  Value jobs = engine.singleton("Jobs");
  engine.free(jobs);
  EXPECT_FALSE(engine.has_singleton("Jobs"));
  EXPECT_TRUE(engine.singletons_on_freed_objects().empty());
  EXPECT_EQ(engine.call_ok(engine.singleton("Performance"), "get_custom_monitor_names").size(), 0u);
}

TEST_F(WorkerTest, AJobsAddedToTheTreeGoesWithTheTree) {
  Value jobs = engine.singleton("Jobs");
  // Once in the tree the worker is freed by the tree's shutdown, ahead of any deinitialize call,
  // so its name must be withdrawn at that point.
  engine.add_child(engine.root(), jobs);
  engine.frame();
  engine.shutdown();
  EXPECT_FALSE(jobs.object_alive());
  EXPECT_FALSE(engine.has_singleton("Jobs"));
  EXPECT_TRUE(engine.singletons_on_freed_objects().empty());
}

}  // namespace
}  // namespace qj::worker_test
