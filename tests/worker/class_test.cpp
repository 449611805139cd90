// A new worker, its properties and the values they refuse, and the queue settings they give.
#include "worker/worker_fixture.h"

namespace qj::worker_test {
namespace {

TEST_F(WorkerTest, ANewWorkerHasNoQueueAndTheDocumentedDefaults) {
  Value worker = engine.instantiate("JobWorker");
  workers.push_back(worker);
  for (std::int64_t p : {0, 1, 2}) EXPECT_TRUE(engine.call_ok(worker, "get_queue", {Value(p)}).is_nil()) << p;
  EXPECT_EQ(prop(worker, "queues").size(), 0u);
  EXPECT_FALSE(prop(worker, "exiting").as_bool());
  EXPECT_EQ(engine.call_ok(worker, "flush").as_int(), 0);
  for (const char *total : {"delivered", "discarded", "dispatch_usec"})
    EXPECT_EQ(stat(worker, total), 0) << total;
  EXPECT_EQ(prop(worker, "batch_size").as_int(), 1024);
  EXPECT_EQ(prop(worker, "num_threads").as_int(), 4);
  EXPECT_EQ(prop(worker, "latency").as_float(), 0.5);
  EXPECT_EQ(prop(worker, "driver").as_int(), kGodot);
  EXPECT_EQ(prop(worker, "using_callables").size(), 0u);
  EXPECT_FALSE(engine.call_ok(worker, "is_processing").as_bool());
}

// Values out of the inspector's ranges are kept as set; the queue made next clamps them.
TEST_F(WorkerTest, PropertiesKeepWhatIsSetAndQueueCreationClampsIt) {
  struct Case {
    std::int64_t batch_size, threads, driver;
    const char *queue_id;
  };
  const Case cases[] = {
      {0, -3, kGodot, "DeferredJobQueue: Normal 1"},
      {-5, 2, kGodot, "JobQueue: Normal 1x2"},
      {7, -2, kNative, "DeferredJobQueue: Normal 7"},
      {3, 0, kManual, "JobQueue: Normal 3x0 (manual)"},
  };
  for (const Case &c : cases) {
    Value worker = make_worker(c.driver, c.threads);
    engine.set(worker, "batch_size", Value(c.batch_size));
    EXPECT_EQ(prop(worker, "batch_size").as_int(), c.batch_size);
    EXPECT_EQ(prop(worker, "num_threads").as_int(), c.threads);
    ASSERT_TRUE(engine.call_ok(worker, "enqueue", {make_job("a")}).as_bool());
    Value queue = engine.call_ok(worker, "get_queue", {Value(1)});
    EXPECT_EQ(prop(queue, "id").as_string(), c.queue_id) << c.batch_size << " " << c.threads;
    // Later changes leave the queue as it was made.
    engine.set(worker, "batch_size", Value(99));
    EXPECT_EQ(prop(engine.call_ok(worker, "get_queue", {Value(1)}), "batch_size").as_int(),
              std::max<std::int64_t>(c.batch_size, 1));
    engine.call_ok(worker, "shutdown");
  }
}

TEST_F(WorkerTest, ADriverOutsideTheEnumIsRefusedAndLatencyChangesNothing) {
  Value worker = make_worker(kManual);
  EXPECT_FALSE(engine.set(worker, "driver", Value(6)));
  EXPECT_EQ(prop(worker, "driver").as_int(), kManual);
  EXPECT_FALSE(errors("invalid JobDriverKind variant").empty());
  EXPECT_TRUE(engine.set(worker, "latency", Value(3.0)));
  EXPECT_EQ(prop(worker, "latency").as_float(), 3.0);
  EXPECT_FALSE(engine.call(worker, "get_queue", {Value(3)}).ok());
  // The read-only ones refuse a script's assignment.
  EXPECT_FALSE(engine.set(worker, "exiting", Value(true)));
  EXPECT_FALSE(prop(worker, "exiting").as_bool());
}

TEST_F(WorkerTest, TheStatsObjectIsTheSameForTheWorkersWholeLife) {
  Value worker = make_worker(kManual);
  const Value stats = prop(worker, "stats");
  engine.call_ok(worker, "enqueue", {make_job("a")});
  EXPECT_EQ(prop(engine.call_ok(worker, "get_queue", {Value(1)}), "stats").object_id(), stats.object_id());
  engine.call_ok(worker, "restart");
  EXPECT_EQ(prop(worker, "stats").object_id(), stats.object_id());
}

}  // namespace
}  // namespace qj::worker_test
