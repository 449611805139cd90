// Wake latency measured one job at a time: the pool is left idle for a moment (not timed), then
// the time from the notification to the job's first instruction is recorded. Reports the mean
// as the benchmark's time and the median and 99th percentile as counters.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace qj::bench {

// Long enough for a waiting thread to have gone to sleep.
inline constexpr std::chrono::microseconds kIdleGap{300};
inline constexpr int kLatencySamples = 2000;

// one_wake() notifies and waits for the run; it returns the latency in nanoseconds.
template <class OneWake>
void measure_wake_latency(benchmark::State &state, OneWake one_wake) {
  std::vector<double> samples;
  samples.reserve(kLatencySamples);
  for (auto _ : state) {
    std::this_thread::sleep_for(kIdleGap);
    const double ns = static_cast<double>(one_wake());
    samples.push_back(ns);
    state.SetIterationTime(ns / 1e9);
  }
  if (samples.empty()) return;
  std::sort(samples.begin(), samples.end());
  const auto at = [&](double q) { return samples[static_cast<std::size_t>(q * (samples.size() - 1))]; };
  state.counters["p50_us"] = at(0.50) / 1e3;
  state.counters["p99_us"] = at(0.99) / 1e3;
}

// Registers a latency benchmark with the fixed sample count and manual time.
inline void latency_settings(benchmark::internal::Benchmark *b) {
  b->UseManualTime()->Iterations(kLatencySamples)->Unit(benchmark::kMicrosecond);
}

}  // namespace qj::bench
