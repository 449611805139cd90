// Baselines for the driver benchmarks, on the same empty work and in the same shapes (batches of
// keys, then one key after an idle gap): a plain pool of std::threads over one mutex and
// condition variable, and oneTBB's task arena.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "drivers/worker_pool.h"
#include "latency.h"

#if QJ_HAVE_TBB
#include <tbb/task_arena.h>
#include <tbb/task_group.h>
#endif

namespace qj::bench {
namespace {

constexpr std::size_t kBatch = 1024;

// Each run of the empty job does what the drivers' empty job does, less the hand-back.
struct EmptyWork {
  std::atomic<std::uint64_t> runs{0};
  std::atomic<std::int64_t> last_run_ns{0};
  void run() {
    last_run_ns.store(now_ns(), std::memory_order_relaxed);
    runs.fetch_add(1, std::memory_order_release);
  }
};

// The textbook pool: workers take keys from one deque under one mutex.
class StdPool {
 public:
  StdPool(std::size_t threads, EmptyWork &work) : work_(work) {
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { serve(); });
  }
  ~StdPool() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread &t : threads_) t.join();
  }
  void push(const std::vector<Key> &keys) {
    {
      std::lock_guard lock(mutex_);
      queue_.insert(queue_.end(), keys.begin(), keys.end());
    }
    if (keys.size() == 1) {
      wake_.notify_one();
    } else {
      wake_.notify_all();
    }
  }

 private:
  void serve() {
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        queue_.pop_front();
      }
      work_.run();
    }
  }

  EmptyWork &work_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Key> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

void BM_Throughput_StdThreadPool(benchmark::State &state) {
  EmptyWork work;
  StdPool pool(static_cast<std::size_t>(state.range(0)), work);
  const std::vector<Key> keys = keys_up_to(kBatch);
  std::uint64_t target = 0;
  for (auto _ : state) {
    pool.push(keys);
    target += kBatch;
    spin_until([&] { return work.runs.load(std::memory_order_acquire) >= target; });
  }
  report_keys(state, kBatch);
}

void BM_WakeLatency_StdThreadPool(benchmark::State &state) {
  EmptyWork work;
  StdPool pool(static_cast<std::size_t>(state.range(0)), work);
  const std::vector<Key> one = {1};
  measure_wake_latency(state, [&] {
    const std::uint64_t target = work.runs.load() + 1;
    const std::int64_t notified = now_ns();
    pool.push(one);
    spin_until([&] { return work.runs.load(std::memory_order_acquire) >= target; });
    return work.last_run_ns.load() - notified;
  });
}

#if QJ_HAVE_TBB
// An arena of exactly that many workers, none reserved for the caller, which only submits and
// waits as the game's main thread does with a driver.
void BM_Throughput_OneTbb(benchmark::State &state) {
  EmptyWork work;
  tbb::task_arena arena(static_cast<int>(state.range(0)), 0);
  arena.initialize();
  std::uint64_t target = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < kBatch; ++i) arena.enqueue([&work] { work.run(); });
    target += kBatch;
    spin_until([&] { return work.runs.load(std::memory_order_acquire) >= target; });
  }
  report_keys(state, kBatch);
}

// The usual task-group idiom: threads workers run the batch and the caller joins in while it
// waits (so one more thread than the argument works on it).
void BM_Throughput_OneTbbTaskGroup(benchmark::State &state) {
  EmptyWork work;
  tbb::task_arena arena(static_cast<int>(state.range(0)) + 1, 1);
  arena.initialize();
  tbb::task_group group;
  for (auto _ : state) {
    arena.execute([&] {
      for (std::size_t i = 0; i < kBatch; ++i) group.run([&work] { work.run(); });
      group.wait();
    });
  }
  report_keys(state, kBatch);
}

void BM_WakeLatency_OneTbb(benchmark::State &state) {
  EmptyWork work;
  tbb::task_arena arena(static_cast<int>(state.range(0)), 0);
  arena.initialize();
  measure_wake_latency(state, [&] {
    const std::uint64_t target = work.runs.load() + 1;
    const std::int64_t notified = now_ns();
    arena.enqueue([&work] { work.run(); });
    spin_until([&] { return work.runs.load(std::memory_order_acquire) >= target; });
    return work.last_run_ns.load() - notified;
  });
}
#endif

void thread_counts(benchmark::internal::Benchmark *b) {
  const std::int64_t cores = static_cast<std::int64_t>(available_processors());
  for (std::int64_t n = 1; n < cores; n *= 2) b->Arg(n);
  b->Arg(cores);
  b->ArgName("threads")->UseRealTime()->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_Throughput_StdThreadPool)->Apply(thread_counts);
BENCHMARK(BM_WakeLatency_StdThreadPool)->Arg(1)->Arg(4)->ArgName("threads")->Apply(latency_settings);
#if QJ_HAVE_TBB
BENCHMARK(BM_Throughput_OneTbb)->Apply(thread_counts);
BENCHMARK(BM_Throughput_OneTbbTaskGroup)->Apply(thread_counts);
BENCHMARK(BM_WakeLatency_OneTbb)->Arg(1)->Arg(4)->ArgName("threads")->Apply(latency_settings);
#endif

}  // namespace
}  // namespace qj::bench
