// The executor's side of a script job: from the claim to the hand-back, for a job whose
// workload is a callable returning a one-key Dictionary, against the same callable called
// directly in a loop. Both run on the benchmark's thread, which takes the executor's place.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "bench_support.h"
#include "job/class.h"
#include "job/execute.h"

namespace qj::bench {
namespace {

using qjhost::Call;
using qjhost::Value;

constexpr std::size_t kBurst = 1024;

Value one_key_workload(qjhost::Engine &engine) {
  return engine.callable([](const Call &) {
    Value out = Value::dictionary();
    out.set(Value("value"), Value(1));
    return out;
  });
}

gdx::Callable as_callable(const Value &value) {
  return gdx::Variant::from_raw(value.raw()).to_callable();
}

// Claim, run and hand-back of each job of a burst through the queue's own run function; the
// admission and the taking of the results around it are not timed.
void BM_ExecutorScriptJob(benchmark::State &state) {
  qjhost::Engine &engine = bench::engine();
  const Value body = one_key_workload(engine);
  std::vector<gdx::Ref<Job>> jobs;
  std::vector<Key> keys;
  for (std::size_t i = 0; i < kBurst; ++i) {
    gdx::Ref<Job> job = Job::from_workload(gdx::StringName("job"), as_callable(body));
    keys.push_back(job.id().value);
    jobs.push_back(std::move(job));
  }
  auto shared = std::make_shared<QueueShared>([] {});
  auto runner = std::make_shared<Runner>(shared, &Execution::run, [] {});
  std::int64_t run_ns = 0;
  for (auto _ : state) {
    shared->accept(keys, false);
    const std::int64_t start = now_ns();
    for (std::size_t i = 0; i < kBurst; ++i) runner->run_next();
    run_ns += now_ns() - start;
    shared->begin_dispatch();
    benchmark::DoNotOptimize(shared->take_results(kBurst));
  }
  shared->stop();
  state.counters["run_ns_per_job"] =
      static_cast<double>(run_ns) / static_cast<double>(state.iterations() * kBurst);
  report_keys(state, kBurst);
}

// The burst of direct calls, on its own so that a profile can collect inside it alone.
[[gnu::noinline]] void call_directly(const gdx::Callable &body, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) benchmark::DoNotOptimize(body.call_checked());
}

// The same callable called directly, its value dropped.
void BM_ExecutorDirectCall(benchmark::State &state) {
  qjhost::Engine &engine = bench::engine();
  const gdx::Callable body = as_callable(one_key_workload(engine));
  std::int64_t run_ns = 0;
  for (auto _ : state) {
    const std::int64_t start = now_ns();
    call_directly(body, kBurst);
    run_ns += now_ns() - start;
  }
  state.counters["run_ns_per_job"] =
      static_cast<double>(run_ns) / static_cast<double>(state.iterations() * kBurst);
  report_keys(state, kBurst);
}

BENCHMARK(BM_ExecutorScriptJob)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExecutorDirectCall)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qj::bench
