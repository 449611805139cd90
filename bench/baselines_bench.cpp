// Baselines for the driver benchmarks, on the same work and in the same shapes (batches of keys,
// then one key after an idle gap): the std::thread pools of std_pools.h, with and without the
// hand-back of each key, and oneTBB's task arena and task group.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_support.h"
#include "latency.h"
#include "std_pools.h"

#if QJ_HAVE_TBB
#include <tbb/global_control.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>
#endif

namespace qj::bench {
namespace {

void std_pool_throughput(benchmark::State &state, HandBack hand_back) {
  JobBody work(busy_ns_of(state));
  StdPool<JobBody> pool(static_cast<std::size_t>(state.range(0)), work, hand_back);
  const std::size_t batch = batch_of(state);
  const std::vector<Key> keys = keys_up_to(batch);
  std::uint64_t target = 0;
  WallClock wall;
  for (auto _ : state) {
    wall.start();
    work.begin_batch();
    pool.push(keys);
    target += batch;
    spin_until([&] { return work.run_count() >= target; });
    pool.take_finished();
    wall.stop();
  }
  report_throughput(state, batch, wall, work);
}

void BM_Throughput_StdThreadPool(benchmark::State &state) {
  std_pool_throughput(state, HandBack::kNo);
}
void BM_Throughput_StdThreadPoolHandBack(benchmark::State &state) {
  std_pool_throughput(state, HandBack::kYes);
}

void BM_WakeLatency_StdThreadPool(benchmark::State &state) {
  JobBody work(0);
  StdPool<JobBody> pool(static_cast<std::size_t>(state.range(0)), work, HandBack::kNo);
  const std::vector<Key> one = {1};
  measure_wake_latency(state, [&] {
    const std::uint64_t target = work.run_count() + 1;
    const std::int64_t notified = now_ns();
    pool.push(one);
    spin_until([&] { return work.run_count() >= target; });
    return work.last_run_ns.load() - notified;
  });
}

#if QJ_HAVE_TBB
// oneTBB sizes its worker pool from the affinity mask less one for the caller: without a limit
// of its own an arena asked for the whole mask would get one worker fewer. This one allows
// exactly `workers` workers beside the caller for as long as it lives.
class TbbWorkers {
 public:
  explicit TbbWorkers(std::int64_t workers)
      : limit_(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(workers) + 1) {}

 private:
  tbb::global_control limit_;
};

// An arena of exactly that many workers, none reserved for the caller, which only submits and
// waits as the game's main thread does with a driver.
void BM_Throughput_OneTbb(benchmark::State &state) {
  JobBody work(busy_ns_of(state));
  const std::size_t batch = batch_of(state);
  const TbbWorkers workers(state.range(0));
  tbb::task_arena arena(static_cast<int>(state.range(0)), 0);
  arena.initialize();
  std::uint64_t target = 0;
  WallClock wall;
  for (auto _ : state) {
    wall.start();
    work.begin_batch();
    for (std::size_t i = 0; i < batch; ++i) {
      arena.enqueue([&work] {
        work.run();
        work.done();
      });
    }
    target += batch;
    spin_until([&] { return work.run_count() >= target; });
    wall.stop();
  }
  report_throughput(state, batch, wall, work);
}

// The usual task-group idiom: threads workers run the batch and the caller joins in while it
// waits (so one more thread than the argument works on it).
void BM_Throughput_OneTbbTaskGroup(benchmark::State &state) {
  JobBody work(busy_ns_of(state));
  const std::size_t batch = batch_of(state);
  const TbbWorkers workers(state.range(0));
  tbb::task_arena arena(static_cast<int>(state.range(0)) + 1, 1);
  arena.initialize();
  tbb::task_group group;
  WallClock wall;
  for (auto _ : state) {
    wall.start();
    work.begin_batch();
    arena.execute([&] {
      for (std::size_t i = 0; i < batch; ++i) {
        group.run([&work] {
          work.run();
          work.done();
        });
      }
      group.wait();
    });
    wall.stop();
  }
  report_throughput(state, batch, wall, work);
}

void BM_WakeLatency_OneTbb(benchmark::State &state) {
  JobBody work(0);
  const TbbWorkers workers(state.range(0));
  tbb::task_arena arena(static_cast<int>(state.range(0)), 0);
  arena.initialize();
  measure_wake_latency(state, [&] {
    const std::uint64_t target = work.run_count() + 1;
    const std::int64_t notified = now_ns();
    arena.enqueue([&work] {
      work.run();
      work.done();
    });
    spin_until([&] { return work.run_count() >= target; });
    return work.last_run_ns.load() - notified;
  });
}
#endif

BENCHMARK(BM_Throughput_StdThreadPool)->Apply(throughput_cases);
BENCHMARK(BM_Throughput_StdThreadPoolHandBack)->Apply(throughput_cases);
BENCHMARK(BM_WakeLatency_StdThreadPool)->Arg(1)->Arg(4)->ArgName("threads")->Apply(latency_settings);
#if QJ_HAVE_TBB
BENCHMARK(BM_Throughput_OneTbb)->Apply(throughput_cases);
BENCHMARK(BM_Throughput_OneTbbTaskGroup)->Apply(throughput_cases);
BENCHMARK(BM_WakeLatency_OneTbb)->Arg(1)->Arg(4)->ArgName("threads")->Apply(latency_settings);
#endif

}  // namespace
}  // namespace qj::bench
