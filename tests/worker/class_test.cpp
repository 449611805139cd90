// The worker as ClassDB shows it, a new worker, its properties and the values they refuse, and
// the queue settings they give.
#include <algorithm>

#include "worker/worker_fixture.h"

namespace qj::worker_test {
namespace {

// The methods a script calls, in registration order, with their flags and argument names. The
// ones that run unbound (their handlers may set the worker's properties) are not const.
TEST_F(WorkerTest, ClassDbShowsTheMethodsInOrderWithTheirFlags) {
  // Flags are compared for equality, not tested as a mask, so an additional flag on a method fails
  // the test as well as a missing one.
  constexpr std::int64_t C = QGD_METHOD_FLAG_NORMAL | QGD_METHOD_FLAG_CONST;
  constexpr std::int64_t N = QGD_METHOD_FLAG_NORMAL;
  struct Row {
    std::string name;
    std::int64_t flags;
    std::vector<std::string> args;
  };
  // The order of the rows is part of the check. A method added to the class without a row here is
  // skipped by the filter below, so it needs its own row to be covered.
  const std::vector<Row> rows = {
      {"register", C, {"queue"}},
      {"using", C, {"job_id", "method"}},
      {"stop_using", C, {"job_id"}},
      {"shutdown", N, {}},
      {"restart", N, {}},
      {"flush", C, {}},
      {"get_queue", C, {"priority"}},
      {"get_queues", C, {}},
      {"get_using_callables", C, {}},
      {"is_exiting", C, {}},
      {"get_stats", C, {}},
      {"queued_jobs", C, {}},
      {"run_queued", N, {"job"}},
      {"withdraw", C, {"job"}},
      {"get_stat_queued", C, {}},
      {"get_stat_queued_at", C, {"priority"}},
      {"get_stat_parked", C, {}},
      {"get_stat_running", C, {}},
      {"get_stat_results", C, {}},
      {"get_stat_lane_tasks", C, {}},
      {"get_stat_delivered_per_second", C, {}},
      {"get_stat_discarded_per_second", C, {}},
      {"get_stat_dispatch_peak_ms", C, {}},
      {"get_stat_gpu_busy_percent", C, {}},
      {"get_stat_gpu_wait_peak_ms", C, {}},
      {"get_stat_gpu_errors_per_second", C, {}},
      {"get_stat_gpu_resources", C, {}},
      {"get_stat_gpu_pipelines", C, {}},
      {"enqueue", C, {"job", "priority"}},
      {"park", C, {"job", "priority"}},
      {"enqueue_array", C, {"jobs", "priority"}},
      {"park_array", C, {"jobs", "priority"}},
  };
  // The property accessors are registered with the properties; only the rows' order is checked.
  std::vector<Row> seen;
  const Value list = engine.class_method_list("JobWorker");
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Value m = list.at(i);
    const std::string name = m.get("name").as_string();
    // Drops methods that have no row, such as property accessors, while keeping ClassDB's order
    // for the rest. Accessors that scripts also call, like get_queue, have rows and stay.
    if (std::none_of(rows.begin(), rows.end(), [&](const Row &r) { return r.name == name; })) continue;
    Row row{name, m.get("flags").as_int(), {}};
    const Value args = m.get("args");
    for (std::size_t a = 0; a < args.size(); ++a) row.args.push_back(args.at(a).get("name").as_string());
    seen.push_back(row);
  }
  // Catches a row with no method, or a name listed twice, and stops the test before the loop below
  // indexes seen by the size of rows.
  ASSERT_EQ(seen.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(seen[i].name, rows[i].name) << "position " << i;
    EXPECT_EQ(seen[i].flags, rows[i].flags) << rows[i].name;
    EXPECT_EQ(seen[i].args, rows[i].args) << rows[i].name;
  }
}

TEST_F(WorkerTest, ANewWorkerHasNoQueueAndTheDocumentedDefaults) {
  Value worker = engine.instantiate("JobWorker");
  workers.push_back(worker);
  // Asking for a queue must not make one: each of the three priorities gives null, and the queues
  // property read afterwards is still empty.
  for (std::int64_t p : {0, 1, 2}) EXPECT_TRUE(engine.call_ok(worker, "get_queue", {Value(p)}).is_nil()) << p;
  EXPECT_EQ(prop(worker, "queues").size(), 0u);
  EXPECT_FALSE(prop(worker, "exiting").as_bool());
  // With no queue to flush, the call still succeeds and reports 0.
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
  // The queue's id shows the clamped values. Batch size 0 or -5 becomes 1, while 7 stays 7. With
  // the kGodot driver, -3 threads gives a DeferredJobQueue and 2 threads a JobQueue ending in
  // "1x2". The manual driver keeps a JobQueue even with 0 threads, shown as "3x0 (manual)".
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
    // Read back before any queue exists, so the worker must return the raw value, -5 for instance,
    // and not the clamped one.
    EXPECT_EQ(prop(worker, "batch_size").as_int(), c.batch_size);
    EXPECT_EQ(prop(worker, "num_threads").as_int(), c.threads);
    // The first enqueue makes the queue, so both properties have to be set before it. No priority
    // is passed, and the job's queue is found under priority 1.
    ASSERT_TRUE(engine.call_ok(worker, "enqueue", {make_job("a")}).as_bool());
    Value queue = engine.call_ok(worker, "get_queue", {Value(1)});
    EXPECT_EQ(prop(queue, "id").as_string(), c.queue_id) << c.batch_size << " " << c.threads;
    // Later changes leave the queue as it was made.
    engine.set(worker, "batch_size", Value(99));
    // The expected size follows the row's value, not the later 99: -5 gives 1 and 7 gives 7.
    EXPECT_EQ(prop(engine.call_ok(worker, "get_queue", {Value(1)}), "batch_size").as_int(),
              std::max<std::int64_t>(c.batch_size, 1));
    engine.call_ok(worker, "shutdown");
  }
}

// A refused driver must leave the previous one in force, so the test starts from kManual and reads
// it back after trying 6.
TEST_F(WorkerTest, ADriverOutsideTheEnumIsRefusedAndLatencyChangesNothing) {
  Value worker = make_worker(kManual);
  EXPECT_FALSE(engine.set(worker, "driver", Value(6)));
  EXPECT_EQ(prop(worker, "driver").as_int(), kManual);
  EXPECT_FALSE(errors("invalid JobDriverKind variant").empty());
  EXPECT_TRUE(engine.set(worker, "latency", Value(3.0)));
  EXPECT_EQ(prop(worker, "latency").as_float(), 3.0);
  // Priorities run from 0 to 2. One past the end makes the call itself fail, unlike a valid
  // priority without a queue, which succeeds and returns null.
  EXPECT_FALSE(engine.call(worker, "get_queue", {Value(3)}).ok());
  // The read-only ones refuse a script's assignment.
  EXPECT_FALSE(engine.set(worker, "exiting", Value(true)));
  EXPECT_FALSE(prop(worker, "exiting").as_bool());
}

// Compares object ids, not contents. The object is taken before any queue exists, must be the very
// one the first queue reports into, and must survive a restart, so a script may fetch it once and
// keep it.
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
