#pragma once

#include <atomic>
#include <mutex>
#include <thread>

namespace qj {

// A cell that holds one thread's identity, set at most once and never changed afterwards.
// Any thread may call every method.
class ThreadIdCell {
 public:
  ThreadIdCell() = default;
  ThreadIdCell(const ThreadIdCell &) = delete;
  ThreadIdCell &operator=(const ThreadIdCell &) = delete;

  // Any thread. Stores the calling thread when the cell is empty, else does nothing. When
  // several threads race, one identity is stored and every caller returns after it is stored.
  void record_current();
  // Any thread. True when the cell holds the calling thread; false while it is empty. Takes no
  // lock, so it is cheap enough for every guarded call.
  bool holds_current() const;

 private:
  std::once_flag once_;
  // Published with release after id_ is written; readers touch id_ only after seeing it set.
  std::atomic<bool> set_{false};
  std::thread::id id_;
};

// The process-wide record of the engine's main thread: made once, at the library's scene-level
// initialization, and kept for the life of the process.
// Any thread may call every method.
class MainThread {
 public:
  // Any thread. Records the calling thread unless a thread is recorded already.
  static void record();
  // Any thread. True only on the recorded thread; false everywhere while none is recorded.
  static bool is_current();
};

}  // namespace qj
