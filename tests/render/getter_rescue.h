// A main-thread step taken while a lane waits in a blocking rendering-server getter: the step
// must keep the rendering server flushing itself. A watchdog serves the getter only when the
// step is still stuck after the patience, so that a deadlock fails the test instead of hanging.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/eventually.h"
#include "qjhost/rendering.h"

namespace qj::testing {

// Main thread. True when the step returned without the watchdog's help.
template <typename Step>
bool returns_without_rescue(Step &&step) {
  std::mutex mutex;
  std::condition_variable changed;
  bool returned = false, rescued = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (changed.wait_for(lock, kPatience, [&] { return returned; })) return;
    rescued = true;
    while (!changed.wait_for(lock, std::chrono::milliseconds(10), [&] { return returned; }))
      qjhost::rendering::watchdog_flush();
  });
  step();
  {
    std::lock_guard lock(mutex);
    returned = true;
  }
  changed.notify_all();
  watchdog.join();
  return !rescued;
}

}  // namespace qj::testing
