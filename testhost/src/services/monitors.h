// The Performance singleton's custom monitors and the Time singleton's clock: the state both
// keep for one Engine. The monitors: main thread only, as the engine's table has no lock (a use
// from another thread fails the test). The clock: any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include "qjhost/host.h"
#include "variant/names.h"

namespace qjhost::detail {

struct HostState;

struct CustomMonitor {
  Name id;
  Value callable;
  Value arguments;  // an Array
  std::int64_t type = 0;
};

class CustomMonitors {
 public:
  // add_custom_monitor's rule: false (and nothing changes) when the id is taken.
  bool add(CustomMonitor monitor);
  bool remove(Name id);
  bool has(Name id) const;
  // A copy of the monitor, or false when there is none.
  bool find(Name id, CustomMonitor &out) const;
  std::vector<CustomMonitor> all() const;  // in insertion order
  std::uint64_t modification_usec() const;
  void clear();

 private:
  // Each change moves the modification time on, even under a clock a test holds still, as the
  // engine's ticks move between two calls.
  void touch();

  std::vector<CustomMonitor> monitors_;
  std::uint64_t modified_ = 0;
};

// Time's ticks: microseconds since the Engine was made, or a value a test set. Any thread.
class TicksClock {
 public:
  TicksClock() : start_(std::chrono::steady_clock::now()) {}
  std::uint64_t usec() const;
  void set(std::uint64_t usec);
  void advance(std::uint64_t usec);

 private:
  const std::chrono::steady_clock::time_point start_;
  std::mutex set_mutex_;  // a leaf lock: orders set() and advance(), so no advance is lost
  std::atomic<bool> pinned_{false};
  std::atomic<std::uint64_t> pinned_usec_{0};
};

// Reads every custom monitor on the main thread, as the remote debugger's profiler does.
void poll_custom_monitors(HostState &state);

}  // namespace qjhost::detail
