// The worker's statistics state: four rate samplers, the per-frame dispatch peak, and the ids
// of the Performance monitors the worker added.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "gdx/object.h"
#include "gdx/string.h"
#include "render/stats.h"

namespace qj {

// The total seen at the previous read and the engine time of that read, in microseconds.
struct RateSample {
  std::uint64_t last_total = 0;
  std::uint64_t last_usec = 0;
};

// Threads: the statistics are meant for the main thread but make no check, so every sampler
// is read and reset under the record's mutex (a leaf lock) and the dispatch figures are atomic;
// publish and withdraw run on the main thread.
class Monitors {
 public:
  enum class Rate : std::size_t { Delivered, Discarded, GpuBusy, GpuErrors };

  explicit Monitors(std::uint64_t now_usec);

  // Time.get_ticks_usec. Any thread.
  static std::uint64_t now_usec();
  // The rate rule: growth of the total per second since the sampler's previous read, which this
  // read replaces (also when the result is 0). 0.0 for the same microsecond or a clock going back.
  double rate(Rate which, std::int64_t total, std::uint64_t now_usec);
  // Once per frame: the growth of the dispatch total since the previous frame, kept as a peak.
  void sample_dispatch(std::int64_t dispatch_usec);
  // The peak in milliseconds, reset to 0 by the same atomic step.
  double take_dispatch_peak_ms();
  // The shared render context's snapshot (all zeros without one, or off the main thread).
  static gdx::Ref<JobLaneStats> gpu(bool take_peak);

  // Main thread: adds the sixteen monitors of the worker, and removes those it added.
  void publish(const gdx::Object &worker);
  void withdraw();
  // The ids added so far, taken out (for a removal elsewhere).
  std::vector<gdx::StringName> take_ids();
  static void remove(const std::vector<gdx::StringName> &ids);

 private:
  void add(const gdx::Object &worker, const gdx::StringName &id, const gdx::StringName &method,
           const gdx::Array &arguments);

  std::mutex mutex_;  // guards samples_ and ids_; a leaf lock
  std::array<RateSample, 4> samples_;
  std::vector<gdx::StringName> ids_;
  std::atomic<std::uint64_t> dispatch_last_{0};
  std::atomic<std::uint64_t> dispatch_peak_{0};
};

}  // namespace qj
