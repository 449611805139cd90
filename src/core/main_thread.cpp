#include "core/main_thread.h"

namespace qj {

void ThreadIdCell::record_current() {
  std::call_once(once_, [this] {
    id_ = std::this_thread::get_id();
    set_.store(true, std::memory_order_release);
  });
}

bool ThreadIdCell::holds_current() const {
  return set_.load(std::memory_order_acquire) && id_ == std::this_thread::get_id();
}

namespace {

// A function-local cell, so that it exists before any static initializer of the library asks.
ThreadIdCell &main_thread_cell() {
  static ThreadIdCell cell;
  return cell;
}

}  // namespace

void MainThread::record() {
  main_thread_cell().record_current();
}

bool MainThread::is_current() {
  return main_thread_cell().holds_current();
}

}  // namespace qj
