// Queue benchmarks: submit-to-delivery throughput through JobQueue for every driver, the latency
// from enqueue to the completed handler after an idle gap, the main thread's cost per delivered
// job, and the deferred dispatch calls a burst costs. Jobs are made and driven by name through
// the host, as a script drives them.
#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "job/class.h"
#include "queue/class.h"

namespace qj::bench {
namespace {

using qjhost::Call;
using qjhost::Value;

// An empty native work item: the run returns an empty output.
struct EmptyOutput final : ErasedOutput {
  gdx::Dictionary to_dictionary() const override { return gdx::Dictionary(); }
};
struct EmptyWork final : ThreadWork {
  std::unique_ptr<ErasedOutput> run() override { return std::make_unique<EmptyOutput>(); }
};

enum Workload : std::int64_t { kNative = 0, kScript = 1 };

Value make_jobs(qjhost::Engine &engine, std::int64_t n, bool distinct, Workload workload, const Value &body) {
  Value jobs = Value::array();
  for (std::int64_t i = 0; i < n; ++i) {
    const std::string id = distinct ? "job" + std::to_string(i) : "job";
    if (workload == kNative) {
      gdx::Ref<Job> job = Job::from_thread_work(gdx::StringName(id), std::make_unique<EmptyWork>());
      jobs.push_back(*static_cast<const Value *>(job.variant().raw()));
    } else {
      Value job = engine.instantiate("Job");
      engine.set(job, "id", Value::string_name(id));
      engine.set(job, "workload", body);
      jobs.push_back(job);
    }
  }
  return jobs;
}

// Every processor of the affinity mask.
std::int64_t all_threads() {
  return mask_processors();
}

// Args: driver, threads (-1: all), batch size, distinct ids, workload.
void BM_SubmitToDelivery(benchmark::State &state) {
  qjhost::Engine &engine = bench::engine();
  const std::int64_t driver = state.range(0);
  const std::int64_t threads = state.range(1) < 0 ? all_threads() : state.range(1);
  const std::int64_t batch = state.range(2);
  constexpr std::int64_t kBurst = 1024;
  Value body = engine.callable([](const Call &) { return Value::dictionary(); });
  Value queue = engine.call_ok(engine.singleton("ClassDB"), "class_call_static",
                               {Value("JobQueue"), Value::string_name("create_with_driver"), Value(1),
                                Value(driver), Value(batch), Value(threads)});
  Value jobs = make_jobs(engine, kBurst, state.range(3) != 0, static_cast<Workload>(state.range(4)), body);
  Value stats = engine.get(queue, "stats");
  std::int64_t expected = 0;
  const std::size_t before = engine.deferred_calls("JobQueue.dispatch");
  for (auto _ : state) {
    engine.call_ok(queue, "enqueue_array", {jobs});
    expected += kBurst;
    while (engine.get(stats, "delivered").as_int() < expected) engine.frame();
  }
  state.counters["dispatch_calls_per_burst"] =
      static_cast<double>(engine.deferred_calls("JobQueue.dispatch") - before) /
      static_cast<double>(state.iterations());
  report_keys(state, kBurst);
  engine.call_ok(queue, "shutdown");
}

void throughput_args(benchmark::internal::Benchmark *b) {
  for (std::int64_t driver : {0, 1, 2, 3})
    for (std::int64_t threads : {1, 4, -1})
      for (std::int64_t batch : {1, 64, 1024})
        for (std::int64_t distinct : {0, 1})
          for (std::int64_t workload : {0, 1}) {
            if (driver == 3 && threads != 1) continue;  // the main thread is one executor
            b->Args({driver, driver == 3 ? 0 : threads, batch, distinct, workload});
          }
  b->ArgNames({"driver", "threads", "batch", "distinct", "script"})
      ->UseRealTime()
      ->Unit(benchmark::kMicrosecond);
}

// Enqueue to the completed handler after an idle gap: one job at a time, frames run until it
// is delivered. Median and 99th percentile as counters.
void BM_EnqueueToCompleted(benchmark::State &state) {
  qjhost::Engine &engine = bench::engine();
  Value queue = engine.call_ok(engine.singleton("ClassDB"), "class_call_static",
                               {Value("JobQueue"), Value::string_name("create_with_driver"), Value(1),
                                Value(state.range(0)), Value(64), Value(4)});
  Value job = engine.instantiate("Job");
  engine.set(job, "id", Value::string_name("latency"));
  engine.set(job, "workload", engine.callable([](const Call &) { return Value::dictionary(); }));
  auto done_at = std::make_shared<std::atomic<std::int64_t>>(0);
  engine.connect(job, "completed", engine.callable([done_at](const Call &) {
    done_at->store(now_ns());
    return Value();
  }));
  std::vector<double> samples;
  for (auto _ : state) {
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    done_at->store(0);
    state.ResumeTiming();
    const std::int64_t start = now_ns();
    engine.call_ok(queue, "enqueue", {job});
    while (done_at->load() == 0) engine.frame();
    samples.push_back(static_cast<double>(done_at->load() - start) / 1000.0);
  }
  std::sort(samples.begin(), samples.end());
  if (!samples.empty()) {
    state.counters["median_us"] = samples[samples.size() / 2];
    state.counters["p99_us"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
  }
  engine.call_ok(queue, "shutdown");
}

// The main thread's cost per delivered job: jobs finish on native threads while the main thread
// waits (not timed), then frames deliver them. Arg: 0 no handler, 1 a completed handler per job,
// 2 a batched listener, 3 a route's consumer and a batched listener.
void BM_MainThreadCostPerJob(benchmark::State &state) {
  qjhost::Engine &engine = bench::engine();
  constexpr std::int64_t kBurst = 1024;
  Value queue = engine.call_ok(engine.singleton("ClassDB"), "class_call_static",
                               {Value("JobQueue"), Value::string_name("create_with_driver"), Value(1),
                                Value(1), Value(1024), Value(4)});
  Value handler = engine.callable([](const Call &) { return Value(); });
  Value jobs = make_jobs(engine, kBurst, false, kNative, Value());
  if (state.range(0) == 1)
    for (std::size_t i = 0; i < jobs.size(); ++i) engine.connect(jobs.at(i), "completed", handler);
  if (state.range(0) >= 2) engine.connect(queue, "batched", handler);
  if (state.range(0) == 3) {
    auto route = std::make_shared<BatchRoute>();
    route->consume = [](const gdx::StringName &, const gdx::Array &jobs) {
      benchmark::DoNotOptimize(jobs.size());
    };
    route->wants_batches = [] { return true; };
    gdx::Ref<JobQueue>::from_variant(gdx::Variant::from_raw(queue.raw()))->core()->set_route(route);
  }
  const std::size_t calls_before = engine.deferred_calls("JobQueue.dispatch");
  Value stats = engine.get(queue, "stats");
  std::int64_t expected = 0;
  for (auto _ : state) {
    const std::int64_t t0 = now_ns();
    engine.call_ok(queue, "enqueue_array", {jobs});
    const std::int64_t admitted = now_ns();
    expected += kBurst;
    state.PauseTiming();
    while (engine.call_ok(queue, "pending_result_count").as_int() < kBurst) std::this_thread::yield();
    state.ResumeTiming();
    const std::int64_t t1 = now_ns();
    while (engine.get(stats, "delivered").as_int() < expected) engine.frame();
    state.counters["admit_ns_per_job"] += static_cast<double>(admitted - t0) / kBurst;
    state.counters["dispatch_ns_per_job"] += static_cast<double>(now_ns() - t1) / kBurst;
  }
  state.counters["admit_ns_per_job"] /= static_cast<double>(state.iterations());
  state.counters["dispatch_ns_per_job"] /= static_cast<double>(state.iterations());
  state.counters["dispatch_calls_per_burst"] =
      static_cast<double>(engine.deferred_calls("JobQueue.dispatch") - calls_before) /
      static_cast<double>(state.iterations());
  report_keys(state, kBurst);
  engine.call_ok(queue, "shutdown");
}

BENCHMARK(BM_SubmitToDelivery)->Apply(throughput_args);
BENCHMARK(BM_EnqueueToCompleted)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->ArgName("driver")
    ->Iterations(500)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MainThreadCostPerJob)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->ArgName("listeners")
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qj::bench
