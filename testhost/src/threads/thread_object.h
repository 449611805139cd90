// The engine's Thread class (RefCounted): start(callable, priority) runs the callable with no
// arguments on a new OS thread; wait_to_finish joins and returns its result. Any thread may
// use a Thread object; its fields are atomics or guarded by its own mutex (a leaf lock, never
// held while joining or calling).
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

#include "callable/callable.h"
#include "object/ref_counted.h"

namespace qjhost::detail {

class ThreadObject final : public RefCounted {
 public:
  ThreadObject();
  ~ThreadObject() override;

  std::int64_t start(const CallableVal &callable, std::int64_t priority);
  Value wait_to_finish();
  bool is_started() const { return started_.load(std::memory_order_acquire); }
  bool is_alive() const { return running_.load(std::memory_order_acquire); }
  std::string id_text() const;

 private:
  static void run(ObjectId self, CallableVal callable, std::string id_text);

  mutable std::mutex mutex_;
  std::thread os_thread_;  // guarded by mutex_
  CallableVal target_;     // guarded by mutex_
  Value result_;           // guarded by mutex_
  std::atomic<bool> started_{false};
  std::atomic<bool> running_{false};
  std::atomic<std::uint64_t> thread_number_{0};
};

// Joins the OS threads of Thread objects destroyed without wait_to_finish. The engine lets such
// a thread run on; the host waits for it when the Engine goes, so that no thread of a finished
// test is still ending while the process exits (MinGW's winpthreads can deadlock an exit that
// races a thread's end). Main thread, from ~Engine, before anything a thread may use is gone.
void join_orphaned_threads();

}  // namespace qjhost::detail
