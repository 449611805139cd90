// The statistics every worker answers and the sixteen monitors the Jobs singleton publishes.
#include "lib/entry.h"
#include "queue/stats.h"
#include "worker/class.h"
#include "worker/worker_fixture.h"

namespace qj::worker_test {
namespace {

// Compared as one vector, so the order counts as much as the spelling. A monitor that is added,
// renamed or moved at registration needs the same change here, and a new total also touches the
// literal 16 used in the tests below.
const std::vector<std::string> kMonitorIds = {"Jobs/Queued",
                                              "Jobs/Parked",
                                              "Jobs/Running",
                                              "Jobs/Results",
                                              "Jobs/Lane tasks",
                                              "Jobs/Delivered per second",
                                              "Jobs/Discarded per second",
                                              "Jobs/Dispatch peak (ms)",
                                              "Jobs/GPU busy (%)",
                                              "Jobs/GPU wait peak (ms)",
                                              "Jobs/GPU errors per second",
                                              "Jobs/GPU resources",
                                              "Jobs/GPU pipelines",
                                              "Jobs/Queued Low",
                                              "Jobs/Queued Normal",
                                              "Jobs/Queued High"};

// Copies an engine array into a plain vector, so a whole list is compared with one EXPECT_EQ and a
// mismatch prints its texts. An empty array gives an empty vector.
std::vector<std::string> strings(const Value &list) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < list.size(); ++i) out.push_back(list.at(i).as_string());
  return out;
}

// The C++ side of a worker, for the totals only queues add to.
const JobWorker &native(const Value &worker) {
  // Dereferenced without a null check: the value must be a live JobWorker. The reference does not
  // own the worker, so it is good only until the node is freed.
  return *gdx::find<JobWorker>(gdx::ObjectId(worker.object_id())).share().get();
}

TEST_F(WorkerTest, TheSingletonPublishesSixteenMonitorsInOrderAndWithdrawsThem) {
  Value performance = engine.singleton("Performance");
  EXPECT_EQ(strings(engine.call_ok(performance, "get_custom_monitor_names")), kMonitorIds);
  EXPECT_EQ(strings(engine.call_ok(performance, "get_custom_monitor_types")),
            std::vector<std::string>(16, "0"));
  Value jobs = engine.singleton("Jobs");
  engine.set(jobs, "driver", Value(kManual));
  // One parked job at priority 2 feeds two monitors. Parked work counts as queued too, so both
  // "Jobs/Queued High" and "Jobs/Parked" read 1.
  engine.call_ok(jobs, "park", {make_job("a"), Value(2)});
  EXPECT_EQ(
      engine.call_ok(performance, "get_custom_monitor", {Value::string_name("Jobs/Queued High")}).as_int(),
      1);
  EXPECT_EQ(engine.call_ok(performance, "get_custom_monitor", {Value::string_name("Jobs/Parked")}).as_int(),
            1);
  // A debugger reads every monitor each frame on the main thread (the engine's polls at most once
  // a second: every frame is the stricter test).
  engine.set_debugger_polls_monitors(true);
  engine.frames(3);
  EXPECT_TRUE(errors("").empty());
  engine.shutdown();
  // The Performance object is still at hand after the shutdown, so the empty list shows that the
  // sixteen entries were withdrawn.
  EXPECT_EQ(engine.call_ok(performance, "get_custom_monitor_names").size(), 0u);
}

// Drives its own engine instead of using the fixture, because the foreign monitor must be in place
// after initialize() and before startup(), which is when the singleton registers its own.
TEST(JobsMonitors, AnIdTakenByAnotherOwnerIsSkippedAndLeftToIt) {
  qjhost::Engine engine;
  engine.load_entry(&quelt_jobs_library_init);
  engine.initialize();
  Value performance = engine.singleton("Performance");
  engine.call_ok(performance, "add_custom_monitor",
                 {Value::string_name("Jobs/Parked"), engine.callable([](const Call &) { return Value(7); })});
  engine.startup();
  EXPECT_EQ(engine.texts_containing("Jobs: Monitor", qjhost::Print::Severity::Warning),
            std::vector<std::string>{"Jobs: Monitor 'Jobs/Parked' is already registered by another owner."});
  // Fifteen of the singleton's monitors plus the foreign one make 16. One taken id does not stop
  // the rest from being registered.
  EXPECT_EQ(engine.call_ok(performance, "get_custom_monitor_names").size(), 16u);
  engine.shutdown();
  // Withdrawal must cover only the ids the singleton registered itself. Removing all sixteen names
  // blindly would take the other owner's entry as well.
  EXPECT_EQ(strings(engine.call_ok(performance, "get_custom_monitor_names")),
            std::vector<std::string>{"Jobs/Parked"});
  // The test owns this entry and the shutdown left it in place, so the test takes it out.
  engine.call_ok(performance, "remove_custom_monitor", {Value::string_name("Jobs/Parked")});
}

TEST_F(WorkerTest, ANewWorkerReadsZeroEverywhere) {
  Value worker = make_worker(kManual);
  for (const char *method : {"get_stat_queued", "get_stat_parked", "get_stat_running", "get_stat_results",
                             "get_stat_lane_tasks", "get_stat_gpu_resources", "get_stat_gpu_pipelines"})
    EXPECT_EQ(engine.call_ok(worker, method).as_int(), 0) << method;
  for (const char *method :
       {"get_stat_delivered_per_second", "get_stat_discarded_per_second", "get_stat_dispatch_peak_ms",
        "get_stat_gpu_busy_percent", "get_stat_gpu_wait_peak_ms", "get_stat_gpu_errors_per_second"})
    EXPECT_EQ(engine.call_ok(worker, method).as_float(), 0.0) << method;
  // Priority 1 has no queue yet on a new worker, and -1 and 3 fall outside the 0 to 2 used for
  // queues. All of them read 0.
  for (std::int64_t p : {-1, 1, 3})
    EXPECT_EQ(engine.call_ok(worker, "get_stat_queued_at", {Value(p)}).as_int(), 0);
}

TEST_F(WorkerTest, CountsCoverEveryQueue) {
  Value worker = make_worker(kManual);
  engine.call_ok(worker, "enqueue", {make_job("a"), Value(0)});
  engine.call_ok(worker, "park", {make_job("b"), Value(2)});
  Value c = make_job("c");
  engine.call_ok(worker, "enqueue", {c, Value(2)});
  // The total spans both queues and includes the parked job: a at 0, then b and c at 2, makes 3.
  // Priority 2 alone answers 2, and priority 1, which got no job, answers 0.
  EXPECT_EQ(engine.call_ok(worker, "get_stat_queued").as_int(), 3);
  EXPECT_EQ(engine.call_ok(worker, "get_stat_parked").as_int(), 1);
  EXPECT_EQ(engine.call_ok(worker, "get_stat_queued_at", {Value(2)}).as_int(), 2);
  EXPECT_EQ(engine.call_ok(worker, "get_stat_queued_at", {Value(1)}).as_int(), 0);
  engine.call_ok(worker, "shutdown");
  EXPECT_EQ(engine.call_ok(worker, "get_stat_queued").as_int(), 0);
}

TEST_F(WorkerTest, RatesRunOnTheEnginesClock) {
  // The clock is set before the worker is made, since the first rate below is measured from this
  // instant.
  engine.set_ticks_usec(1'000'000);
  Value worker = make_worker(kManual);
  // These are the worker's own totals, so adding to them stands for deliveries without running a
  // job.
  const gdx::Ref<JobDeliveryStats> stats = native(worker).get_stats();
  DeliveryTotals::add_delivered(stats, 120);
  DeliveryTotals::add_discarded(stats, 30);
  engine.advance_ticks_usec(2'000'000);
  // 120 delivered and 30 discarded over 2,000,000 microseconds give 60 and 15 per second.
  EXPECT_EQ(engine.call_ok(worker, "get_stat_delivered_per_second").as_float(), 60.0);
  EXPECT_EQ(engine.call_ok(worker, "get_stat_discarded_per_second").as_float(), 15.0);
  // The same microsecond: 0.0, and the sampler has taken the new total.
  DeliveryTotals::add_delivered(stats, 10);
  EXPECT_EQ(engine.call_ok(worker, "get_stat_delivered_per_second").as_float(), 0.0);
  engine.advance_ticks_usec(1'000'000);
  // The ten were absorbed by the read before, so this second saw no growth. Had that read left
  // them uncounted, the rate here would be 10.
  EXPECT_EQ(engine.call_ok(worker, "get_stat_delivered_per_second").as_float(), 0.0);
}

TEST_F(WorkerTest, TheDispatchPeakIsTheLargestFramesGrowthAndReadingResetsIt) {
  Value worker = make_worker(kManual);
  const JobWorker &w = native(worker);
  // The total only grows (2000, 2500, 9500), and each sample takes the growth since the last one.
  // The smaller 500 must not lower the peak, and the peak is 7000 microseconds, or 7.0 ms, not the
  // 9.5 ms of the total.
  for (std::int64_t growth : {2000, 500, 7000}) {
    DeliveryTotals::add_dispatch_usec(w.get_stats(), growth);
    w.sample_dispatch();
  }
  EXPECT_EQ(engine.call_ok(worker, "get_stat_dispatch_peak_ms").as_float(), 7.0);
  EXPECT_EQ(engine.call_ok(worker, "get_stat_dispatch_peak_ms").as_float(), 0.0);
}

}  // namespace
}  // namespace qj::worker_test
