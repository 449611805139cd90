// What the driver benchmarks share: one engine for the whole run, a queue whose jobs are empty
// (each run counts itself, notes when it ran and hands its key back), and the clock helpers.
// Everything here is for the benchmark's main thread unless a line says otherwise.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/runner.h"
#include "core/shared.h"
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

// A queue of empty jobs. The counters are touched from any thread.
struct EmptyQueue {
  struct Counters {
    std::atomic<std::uint64_t> runs{0};
    std::atomic<std::int64_t> last_run_ns{0};
  };

  EmptyQueue()
      : counters(std::make_shared<Counters>()),
        shared(std::make_shared<QueueShared>([] {})),
        runner(std::make_shared<Runner>(
            shared,
            [c = counters](Key, Completion completion) {
              c->last_run_ns.store(now_ns(), std::memory_order_relaxed);
              std::move(completion).complete();
              c->runs.fetch_add(1, std::memory_order_release);
            },
            [] {})) {}
  ~EmptyQueue() { shared->stop(); }

  std::uint64_t runs() const { return counters->runs.load(std::memory_order_acquire); }

  std::shared_ptr<Counters> counters;
  std::shared_ptr<QueueShared> shared;
  std::shared_ptr<Runner> runner;
};

}  // namespace qj::bench
