// Worker benchmarks: the Jobs singleton's frame tick (idle queues, a thousand parked jobs), the
// sixteen monitors read once as a debugger reads them, stop and restart of a worker with three
// queues, and submit-to-delivery through Jobs beside the same through a JobQueue of one's own.
#include <string>

#include "bench_support.h"
#include "worker/singleton.h"

namespace qj::bench {
namespace {

using qjhost::Call;
using qjhost::Value;

Value script_jobs(qjhost::Engine &engine, std::int64_t n) {
  Value body = engine.callable([](const Call &) { return Value::dictionary(); });
  Value jobs = Value::array();
  for (std::int64_t i = 0; i < n; ++i) {
    Value job = engine.instantiate("Job");
    engine.set(job, "id", Value::string_name("job"));
    engine.set(job, "workload", body);
    jobs.push_back(job);
  }
  return jobs;
}

// The Jobs singleton on MANUAL queues at every priority, so that admitted jobs stay where the
// tick put them.
Value manual_jobs_with_three_queues(qjhost::Engine &engine) {
  Value jobs = engine.singleton("Jobs");
  engine.call_ok(jobs, "restart");
  engine.set(jobs, "driver", Value(5));
  for (std::int64_t p : {0, 1, 2}) {
    Value job = engine.instantiate("Job");
    engine.set(job, "id", Value::string_name("seed"));
    engine.call_ok(jobs, "enqueue", {job, Value(p)});
    engine.call_ok(jobs, "withdraw", {job});
  }
  return jobs;
}

// Arg: parked jobs before each tick (0: idle queues).
void BM_JobsTick(benchmark::State &state) {
  qjhost::Engine &engine = bench::engine();
  Value jobs = manual_jobs_with_three_queues(engine);
  const std::int64_t parked = state.range(0);
  Value batch = script_jobs(engine, parked);
  for (auto _ : state) {
    if (parked > 0) {
      state.PauseTiming();
      engine.call_ok(jobs, "restart");  // discards what the last tick admitted
      engine.call_ok(jobs, "park_array", {batch, Value(1)});
      state.ResumeTiming();
    }
    JobsSingleton::tick();
  }
  engine.call_ok(jobs, "restart");
  engine.set(jobs, "driver", Value(0));
}

// Every Jobs monitor read once, as the debugger's profiler reads them, with three queues.
void BM_SixteenMonitorsRead(benchmark::State &state) {
  qjhost::Engine &engine = bench::engine();
  Value jobs = manual_jobs_with_three_queues(engine);
  Value performance = engine.singleton("Performance");
  std::vector<Value> ids;
  const Value names = engine.call_ok(performance, "get_custom_monitor_names");
  for (std::size_t i = 0; i < names.size(); ++i) ids.push_back(names.at(i));
  for (auto _ : state)
    for (const Value &id : ids)
      benchmark::DoNotOptimize(engine.call_ok(performance, "get_custom_monitor", {id}));
  state.counters["monitors"] = static_cast<double>(ids.size());
  engine.call_ok(jobs, "restart");
  engine.set(jobs, "driver", Value(0));
}

// A worker with three queues of four Godot threads each: one job per queue starts the threads
// (not timed), then restart joins the twelve executors and recreates the queues.
void BM_WorkerStopRestart(benchmark::State &state) {
  qjhost::Engine &engine = bench::engine();
  Value worker = engine.instantiate("JobWorker");
  Value job = engine.instantiate("Job");
  engine.set(job, "id", Value::string_name("start"));
  engine.set(job, "workload", engine.callable([](const Call &) { return Value::dictionary(); }));
  for (auto _ : state) {
    state.PauseTiming();
    for (std::int64_t p : {0, 1, 2}) {
      engine.call_ok(worker, "enqueue", {job, Value(p)});
      while (engine.get(job, "status").as_int() != 4) engine.frame();
    }
    state.ResumeTiming();
    engine.call_ok(worker, "restart");
  }
  engine.free(worker);
}

// Bursts of 1024 script jobs, four Godot threads, batch size 1024: through Jobs (arg 0) or a
// JobQueue of the same configuration (arg 1).
void BM_SubmitToDelivery_JobsOrQueue(benchmark::State &state) {
  qjhost::Engine &engine = bench::engine();
  constexpr std::int64_t kBurst = 1024;
  Value target;
  Value stats;
  if (state.range(0) == 0) {
    target = engine.singleton("Jobs");
    engine.call_ok(target, "restart");
    engine.set(target, "driver", Value(0));
    engine.set(target, "num_threads", Value(4));
    stats = engine.get(target, "stats");
  } else {
    target =
        engine.call_ok(engine.singleton("ClassDB"), "class_call_static",
                       {Value("JobQueue"), Value::string_name("create"), Value(1), Value(1024), Value(4)});
    stats = engine.get(target, "stats");
  }
  Value jobs = script_jobs(engine, kBurst);
  std::int64_t expected = engine.get(stats, "delivered").as_int();
  for (auto _ : state) {
    engine.call_ok(target, "enqueue_array", {jobs});
    expected += kBurst;
    while (engine.get(stats, "delivered").as_int() < expected) engine.frame();
  }
  report_keys(state, kBurst);
  if (state.range(0) == 0) {
    engine.call_ok(target, "restart");
  } else {
    engine.call_ok(target, "shutdown");
  }
}

BENCHMARK(BM_JobsTick)->Arg(0)->Arg(1000)->ArgName("parked")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SixteenMonitorsRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WorkerStopRestart)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SubmitToDelivery_JobsOrQueue)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("queue")
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qj::bench
