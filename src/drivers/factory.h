// Makes the driver of a new queue from a driver kind and a thread count, or from a native
// factory function.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <variant>

#include "drivers/driver.h"
#include "enums/values.h"

namespace qj {

// Threads: main thread only (the drivers it makes are main-thread objects). Keeps no state
// between calls.
class DriverFactory {
 public:
  // The most threads one pool gets: a count from a script is otherwise unbounded, and thousands
  // of refused threads, each reported on the main thread, would stall the game.
  static constexpr std::uint64_t kMaxPoolThreads = 256;

  // One of the library's own drivers.
  struct Builtin {
    JobDriverKind kind = JobDriverKind::GODOT_THREADS;
    std::uint64_t threads = 0;
  };
  // A native factory function: makes a new driver for a queue of the given priority.
  using CustomFunction = std::function<std::unique_ptr<Driver>(JobPriority)>;
  struct Custom {
    std::shared_ptr<const CustomFunction> make;
  };

  DriverFactory(Builtin builtin) : choice_(builtin) {}
  DriverFactory(Custom custom) : choice_(std::move(custom)) {}

  // A new, unstarted driver. A native function that fails or gives none is reported, and the
  // queue then runs on the main thread.
  std::unique_ptr<Driver> create(JobPriority priority) const;

  // A new, unstarted driver; the first rule that fits wins: MANUAL gives the manual driver;
  // 0 threads give the main-thread driver, whatever the kind; NATIVE_THREADS a pool of OS
  // threads; WORKER_THREAD_POOL the engine's pool; MAIN_THREAD the main-thread driver; CUSTOM
  // (without a native function) warns and falls back to engine threads, as GODOT_THREADS gives.
  // Pools get a spawner of their own, and at most kMaxPoolThreads threads (with a warning).
  static std::unique_ptr<Driver> builtin(JobDriverKind kind, std::uint64_t threads);

  const std::variant<Builtin, Custom> &choice() const { return choice_; }

 private:
  std::variant<Builtin, Custom> choice_;
};

}  // namespace qj
