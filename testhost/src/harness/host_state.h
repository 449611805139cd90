// Everything one Engine owns. The C interface reaches it through host(), which any thread may
// call while the Engine lives; each member says which threads may use it.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "load/extensions.h"
#include "qjhost/host.h"
#include "services/message_queue.h"
#include "services/monitors.h"
#include "services/singletons.h"

namespace qjhost::detail {

class Object;
class SceneTree;
class WorkerPool;

struct HostState {
  HostState();
  ~HostState();

  Engine *owner = nullptr;
  std::thread::id main_thread;
  MessageQueue messages;                             // any thread pushes; the main thread flushes
  SingletonRegistry singletons;                      // any thread
  CustomMonitors monitors;                           // main thread only (Performance)
  TicksClock clock;                                  // any thread (Time)
  std::atomic<bool> debugger_polls_monitors{false};  // set by the test on the main thread
  Extensions extensions;                             // main thread
  Faults faults;                                     // set by the test on the main thread before use
  std::atomic<int> thread_starts{0};         // Thread.start calls so far (for Faults::thread_start_fails)
  mutable std::mutex start_priorities_lock;  // a leaf: guards start_priorities only
  std::vector<std::int64_t> start_priorities;

  // Main thread.
  SceneTree *tree = nullptr;
  bool started = false;
  bool shut_down = false;
  std::atomic<bool> editor_hint{false};
  std::atomic<std::uint64_t> frames{0};

  // The built-in singleton objects, deleted with the Engine.
  std::vector<Object *> engine_objects;
  std::unique_ptr<WorkerPool> pool;

  mutable std::mutex docs_mutex;  // leaf lock
  std::vector<std::string> docs;
};

// The live Engine's state, or null. Any thread.
HostState *host();
void set_host(HostState *state);

}  // namespace qjhost::detail
