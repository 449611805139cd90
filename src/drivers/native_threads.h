// Operating-system threads, started directly (std::thread) and named for debuggers and
// profilers (as much of the name as the OS keeps: drivers/thread_name.h).
#pragma once

#include <string>
#include <string_view>
#include <thread>

#include "drivers/spawners.h"

namespace qj {

// The join handle of one operating-system thread.
// Threads: its owner's thread.
class NativeThread final : public SpawnedThread {
 public:
  NativeThread() = default;
  // Detaches a thread that was never joined: it keeps running on its own.
  ~NativeThread() override;
  void join() override;

 private:
  friend class NativeThreads;
  std::thread thread_;
};

// Starts operating-system threads. The priority is not used.
// Threads: as ThreadSpawner says.
class NativeThreads final : public ThreadSpawner {
 public:
  std::string describe() const override { return "Native threads"; }
  JobDriverKind driver_kind() const override { return JobDriverKind::NATIVE_THREADS; }
  SpawnResult spawn(std::string_view name, JobPriority priority, ThreadBody body) override;
};

}  // namespace qj
