// Operating-system threads, started directly (std::thread) and named for debuggers and
// profilers (as much of the name as the OS keeps: drivers/thread_name.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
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
  // Lets go of a thread that was never joined: it keeps running on its own, and is joined once
  // it has ended, at the latest by NativeThreads::join_let_go.
  ~NativeThread() override;
  void join() override;

 private:
  friend class NativeThreads;
  std::thread thread_;
  std::shared_ptr<std::atomic<bool>> ended_;  // set by the thread as the last thing it does
};

// Starts operating-system threads. The priority is not used.
// Threads: as ThreadSpawner says.
class NativeThreads final : public ThreadSpawner {
 public:
  std::string describe() const override { return "Native threads"; }
  JobDriverKind driver_kind() const override { return JobDriverKind::NATIVE_THREADS; }
  SpawnResult spawn(std::string_view name, JobPriority priority, ThreadBody body) override;

  // Main thread, at the library's last deinitialization: joins every thread let go so far.
  static void join_let_go();
  // How many threads let go have not been joined yet. Any thread.
  static std::size_t let_go_count();
};

}  // namespace qj
