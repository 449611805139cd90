// What the driver benchmarks share: one engine for the whole run, a queue whose jobs are empty
// (each run counts itself, notes when it ran and hands its key back), and the clock helpers.
// Everything here is for the benchmark's main thread unless a line says otherwise.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/runner.h"
#include "core/shared.h"
#include "drivers/processors.h"
#include "drivers/worker_pool.h"
#include "lib/entry.h"
#include "qjhost/host.h"

namespace qj::bench {

using Clock = std::chrono::steady_clock;

inline std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// The engine, started on first use from the benchmark's main thread and kept to the end.
inline qjhost::Engine &engine() {
  static qjhost::Engine *engine = [] {
    auto *made = new qjhost::Engine();
    made->load_entry(&quelt_jobs_library_init);
    made->initialize();
    made->startup();
    return made;
  }();
  return *engine;
}

// Keys 1..n, for submitting a batch.
inline std::vector<Key> keys_up_to(std::size_t n) {
  std::vector<Key> keys(n);
  for (std::size_t i = 0; i < n; ++i) keys[i] = i + 1;
  return keys;
}

// Reports keys per second and wall time per key for a benchmark that ran keys_per_iteration
// keys in each iteration; returns the keys run in all.
inline double report_keys(benchmark::State &state, std::size_t keys_per_iteration) {
  const double keys_run = static_cast<double>(state.iterations() * keys_per_iteration);
  state.SetItemsProcessed(static_cast<std::int64_t>(keys_run));
  state.counters["per_key"] =
      benchmark::Counter(keys_run, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  return keys_run;
}

// Spins (yielding) until the condition holds. The benchmark's main thread.
template <class Condition>
void spin_until(Condition condition) {
  while (!condition()) std::this_thread::yield();
}

// The job every benchmark runs, on any thread: run() notes when it began and stays busy for
// busy_ns (0: an empty job); done() counts it, after the hand-back where there is one. For busy
// jobs it also measures the ramp of each batch: how long after begin_batch() the last thread
// to join in started its first job of the batch.
struct JobBody {
  explicit JobBody(std::int64_t busy) : busy_ns(busy) {}
  void run() {
    const std::int64_t start = now_ns();
    last_run_ns.store(start, std::memory_order_relaxed);
    if (busy_ns <= 0) return;
    note_first_of_batch(start);
    while (now_ns() - start < busy_ns) {
    }
  }
  void done() { runs.fetch_add(1, std::memory_order_release); }
  std::uint64_t run_count() const { return runs.load(std::memory_order_acquire); }

  // The benchmark's main thread, before it hands a batch over.
  void begin_batch() {
    if (batch_ > 0) ramp_total_ns_ += batch_ramp_ns_.exchange(0);
    batch_start_ns_.store(now_ns());
    batch_.fetch_add(1);
  }
  // The benchmark's main thread, after the last batch: the mean ramp in microseconds.
  double mean_ramp_us() {
    const std::uint64_t batches = batch_.load();
    if (batches == 0) return 0;
    return static_cast<double>(ramp_total_ns_ + batch_ramp_ns_.load()) / 1e3 / static_cast<double>(batches);
  }

  const std::int64_t busy_ns;
  std::atomic<std::uint64_t> runs{0};
  std::atomic<std::int64_t> last_run_ns{0};

 private:
  void note_first_of_batch(std::int64_t start) {
    thread_local const JobBody *seen_body = nullptr;
    thread_local std::uint64_t seen_batch = 0;
    const std::uint64_t batch = batch_.load(std::memory_order_relaxed);
    if (seen_body == this && seen_batch == batch) return;
    seen_body = this;
    seen_batch = batch;
    const std::int64_t ramp = start - batch_start_ns_.load(std::memory_order_relaxed);
    std::int64_t longest = batch_ramp_ns_.load(std::memory_order_relaxed);
    while (ramp > longest && !batch_ramp_ns_.compare_exchange_weak(longest, ramp)) {
    }
  }

  std::atomic<std::uint64_t> batch_{0};
  std::atomic<std::int64_t> batch_start_ns_{0};
  std::atomic<std::int64_t> batch_ramp_ns_{0};
  std::int64_t ramp_total_ns_ = 0;  // main thread only
};

// Throughput benchmarks take {threads, busy microseconds per job, keys per batch}.
inline std::int64_t busy_ns_of(const benchmark::State &state) {
  return state.range(1) * 1000;
}
inline std::size_t batch_of(const benchmark::State &state) {
  return static_cast<std::size_t>(state.range(2));
}

// A list of positive counts from the environment ("2,4,7"), or empty when unset or malformed.
inline std::vector<std::int64_t> counts_from_env(const char *name) {
  std::vector<std::int64_t> out;
  const char *text = std::getenv(name);
  if (text == nullptr) return out;
  std::int64_t value = 0;
  bool digits = false;
  for (const char *c = text;; ++c) {
    if (*c >= '0' && *c <= '9') {
      value = value * 10 + (*c - '0');
      digits = true;
    } else if (*c == ',' || *c == '\0') {
      if (!digits || value <= 0) return {};
      out.push_back(value);
      value = 0;
      digits = false;
      if (*c == '\0') break;
    } else {
      return {};
    }
  }
  return out;
}

// The processors this process may run on (its affinity mask), not the machine's count.
inline std::int64_t mask_processors() {
  return static_cast<std::int64_t>(available_processors());
}

// Thread counts of the empty-job rows: QJ_BENCH_THREADS, else 1, 2, 4, 7 and the whole mask,
// each within the mask.
inline std::vector<std::int64_t> empty_thread_rows() {
  const std::int64_t mask = mask_processors();
  std::vector<std::int64_t> rows = counts_from_env("QJ_BENCH_THREADS");
  if (rows.empty()) rows = {1, 2, 4, 7, mask};
  std::vector<std::int64_t> out;
  for (std::int64_t n : rows)
    if (n <= mask && std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
  return out;
}

// Thread count of the busy-job rows: QJ_BENCH_BUSY_THREADS, else 7, leaving a processor of the
// mask to the waiting main thread when the mask is smaller.
inline std::int64_t busy_thread_row() {
  const std::vector<std::int64_t> set = counts_from_env("QJ_BENCH_BUSY_THREADS");
  if (!set.empty()) return set.front();
  return std::clamp<std::int64_t>(mask_processors() - 1, 1, 7);
}

// Wall time of the benchmark's iterations, for the efficiency of busy jobs.
class WallClock {
 public:
  void start() { started_ = now_ns(); }
  void stop() { total_ += now_ns() - started_; }
  std::int64_t total_ns() const { return total_; }

 private:
  std::int64_t started_ = 0;
  std::int64_t total_ = 0;
};

// Reports keys per second and wall time per key for a benchmark that ran keys_per_iteration
// keys in each iteration, and for busy jobs the scaling efficiency (the time the work would take
// on that many threads with no overhead at all, against the wall time it took) and the mean ramp
// of a batch. Returns the keys run in all.
inline double report_throughput(benchmark::State &state, std::size_t keys_per_iteration,
                                const WallClock &wall, JobBody &body) {
  const double keys_run = report_keys(state, keys_per_iteration);
  const std::int64_t busy_ns = busy_ns_of(state);
  if (busy_ns > 0 && wall.total_ns() > 0) {
    const double ideal_ns = keys_run * static_cast<double>(busy_ns) / static_cast<double>(state.range(0));
    state.counters["efficiency"] = ideal_ns / static_cast<double>(wall.total_ns());
    state.counters["ramp_us"] = body.mean_ramp_us();
  }
  return keys_run;
}

// Registers {threads, 0, keys} for the empty-job rows in batches of 1024 and of 64 keys, and
// busy jobs of 10 and 50 microseconds in batches of 1024 at the busy row's thread count.
inline void throughput_cases(benchmark::internal::Benchmark *b) {
  for (std::int64_t keys : {1024, 64})
    for (std::int64_t n : empty_thread_rows()) b->Args({n, 0, keys});
  b->Args({busy_thread_row(), 10, 1024});
  b->Args({busy_thread_row(), 50, 1024});
  b->ArgNames({"threads", "busy_us", "keys"})->UseRealTime()->Unit(benchmark::kMicrosecond);
}

// A queue whose jobs are JobBody runs. The body is touched from any thread.
struct BenchQueue {
  explicit BenchQueue(std::int64_t busy_ns = 0)
      : body(std::make_shared<JobBody>(busy_ns)),
        shared(std::make_shared<QueueShared>([] {})),
        runner(std::make_shared<Runner>(
            shared,
            [b = body](Key, Completion &&completion) {
              b->run();
              std::move(completion).complete();
              b->done();
            },
            [] {})) {}
  ~BenchQueue() { shared->stop(); }

  std::uint64_t runs() const { return body->run_count(); }

  std::shared_ptr<JobBody> body;
  std::shared_ptr<QueueShared> shared;
  std::shared_ptr<Runner> runner;
};

}  // namespace qj::bench
