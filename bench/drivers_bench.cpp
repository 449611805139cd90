// Each driver on empty and busy jobs: keys per second for batches of keys, the cost per key (wall
// time, and the main thread's share inside notify), and the wake latency from a notification to
// the run. Baselines on the same work are in baselines_bench.cpp.
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

#include "bench_support.h"
#include "drivers/godot_threads.h"
#include "drivers/main_thread.h"
#include "drivers/native_threads.h"
#include "drivers/thread_pool.h"
#include "drivers/worker_pool.h"
#include "latency.h"

namespace qj::bench {
namespace {

using MakeDriver = std::function<std::unique_ptr<Driver>(std::int64_t threads)>;

std::unique_ptr<Driver> native_pool(std::int64_t threads) {
  return std::make_unique<ThreadPoolDriver>(std::make_shared<NativeThreads>(), threads);
}
std::unique_ptr<Driver> godot_pool(std::int64_t threads) {
  return std::make_unique<ThreadPoolDriver>(std::make_shared<GodotThreads>(), threads);
}
std::unique_ptr<Driver> worker_pool(std::int64_t) {
  return std::make_unique<WorkerPoolDriver>();
}
std::unique_ptr<Driver> main_thread(std::int64_t) {
  return std::make_unique<MainThreadDriver>();
}

// Jobs on the main-thread driver run only when the main thread flushes its deferred calls.
void wait_for_runs(const BenchQueue &queue, std::uint64_t target, bool on_main_thread) {
  if (on_main_thread) {
    while (queue.runs() < target) engine().flush_deferred();
  } else {
    spin_until([&] { return queue.runs() >= target; });
  }
}

void throughput(benchmark::State &state, const MakeDriver &make, bool on_main_thread) {
  engine();
  BenchQueue queue(busy_ns_of(state));
  const std::unique_ptr<Driver> driver = make(state.range(0));
  if (driver->start(queue.runner, ExecutorConfig{"bench", JobPriority::NORMAL})) {
    state.SkipWithError("the driver did not start");
    return;
  }
  const std::size_t batch = batch_of(state);
  const std::vector<Key> keys = keys_up_to(batch);
  std::uint64_t target = 0;
  std::int64_t notify_ns = 0;
  WallClock wall;
  for (auto _ : state) {
    wall.start();
    queue.body->begin_batch();
    queue.shared->accept(keys, false);
    const std::int64_t before = now_ns();
    driver->notify(batch);
    notify_ns += now_ns() - before;
    target += batch;
    wait_for_runs(queue, target, on_main_thread);
    queue.shared->begin_dispatch();
    queue.shared->take_results(batch);
    wall.stop();
  }
  queue.shared->stop();
  driver->join();
  const double keys_run = report_throughput(state, batch, wall, *queue.body);
  // What the main thread pays per key inside notify (for the main-thread driver only the
  // scheduling: its runs are in per_key).
  state.counters["notify_ns_per_key"] = static_cast<double>(notify_ns) / keys_run;
}

void wake_latency(benchmark::State &state, const MakeDriver &make, bool on_main_thread) {
  engine();
  BenchQueue queue;
  const std::unique_ptr<Driver> driver = make(state.range(0));
  if (driver->start(queue.runner, ExecutorConfig{"bench", JobPriority::NORMAL})) {
    state.SkipWithError("the driver did not start");
    return;
  }
  const Key key[] = {1};
  measure_wake_latency(state, [&] {
    const std::uint64_t target = queue.runs() + 1;
    queue.shared->accept(key, false);
    const std::int64_t notified = now_ns();
    driver->notify(1);
    wait_for_runs(queue, target, on_main_thread);
    queue.shared->begin_dispatch();
    queue.shared->take_results(1);
    return queue.body->last_run_ns.load() - notified;
  });
  queue.shared->stop();
  driver->join();
}

void BM_Throughput_NativePool(benchmark::State &state) {
  throughput(state, native_pool, false);
}
void BM_Throughput_GodotPool(benchmark::State &state) {
  throughput(state, godot_pool, false);
}
void BM_Throughput_WorkerPool(benchmark::State &state) {
  throughput(state, worker_pool, false);
}
void BM_Throughput_MainThread(benchmark::State &state) {
  throughput(state, main_thread, true);
}
void BM_WakeLatency_NativePool(benchmark::State &state) {
  wake_latency(state, native_pool, false);
}
void BM_WakeLatency_GodotPool(benchmark::State &state) {
  wake_latency(state, godot_pool, false);
}
void BM_WakeLatency_WorkerPool(benchmark::State &state) {
  wake_latency(state, worker_pool, false);
}
void BM_WakeLatency_MainThread(benchmark::State &state) {
  wake_latency(state, main_thread, true);
}

BENCHMARK(BM_Throughput_NativePool)->Apply(throughput_cases);
BENCHMARK(BM_Throughput_GodotPool)->Apply(throughput_cases);
// The engine's pool has a size of its own (the processors of the mask); the argument is 0.
BENCHMARK(BM_Throughput_WorkerPool)->Args({0, 0, 1024})->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Throughput_MainThread)->Args({0, 0, 1024})->UseRealTime()->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_WakeLatency_NativePool)->Arg(1)->Arg(4)->ArgName("threads")->Apply(latency_settings);
BENCHMARK(BM_WakeLatency_GodotPool)->Arg(1)->Arg(4)->ArgName("threads")->Apply(latency_settings);
BENCHMARK(BM_WakeLatency_WorkerPool)->Arg(0)->Apply(latency_settings);
BENCHMARK(BM_WakeLatency_MainThread)->Arg(0)->Apply(latency_settings);

}  // namespace
}  // namespace qj::bench
