// Thread spawners: start one named thread that runs a given body, and hand back a handle that
// joins it. Thread pools use them for their executors and render contexts for their lanes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "enums/values.h"

namespace qj {

// What a spawned thread runs, once. It may be moved to the new thread and is destroyed there
// (or, when the thread never starts, on the thread that tried to start it).
using ThreadBody = std::function<void()>;

// Why a thread could not be started. A plain value: any thread.
struct SpawnError {
  struct Os {
    std::string message;  // the operating system's own text
  };
  struct ThreadStart {
    std::int64_t code = 0;  // the engine's Error value that Thread.start returned
  };
  struct ThreadClassUnavailable {};

  std::variant<Os, ThreadStart, ThreadClassUnavailable> cause;

  // "the OS refused a thread: ...", "Thread.start() returned error ..." or
  // "Godot's Thread class is unavailable".
  std::string text() const;
};

// One started thread, owned by whoever started it. Releasing it without join() leaves the
// thread running on its own.
// Threads: the owner's thread (the main thread, or the thread that releases a render lane).
class SpawnedThread {
 public:
  virtual ~SpawnedThread() = default;
  // Returns once the thread has ended. Call it once; the handle is spent afterwards and a
  // second call returns at once.
  virtual void join() = 0;
};

// Either the started thread or why it did not start. A plain value, owned by whoever asked for
// the thread: any thread.
class SpawnResult {
 public:
  SpawnResult(std::unique_ptr<SpawnedThread> thread) : ok_(thread != nullptr), thread_(std::move(thread)) {}
  SpawnResult(SpawnError error) : error_(std::move(error)) {}

  // The thread started (also after take_thread).
  bool ok() const { return ok_; }
  // The handle, once; null afterwards and when the thread did not start.
  std::unique_ptr<SpawnedThread> take_thread() { return std::move(thread_); }
  // Meaningful only when !ok().
  const SpawnError &error() const { return error_; }

 private:
  bool ok_ = false;
  std::unique_ptr<SpawnedThread> thread_;
  SpawnError error_;
};

// Makes threads of one kind. Stateless; shared (std::shared_ptr) by the drivers and render
// contexts that use it.
// Threads: spawn on the main thread; describe and driver_kind on any thread.
class ThreadSpawner {
 public:
  virtual ~ThreadSpawner() = default;
  // Names the kind of thread, as a pool's label shows it.
  virtual std::string describe() const = 0;
  // The kind that a driver using this spawner reports.
  virtual JobDriverKind driver_kind() const = 0;
  // Starts a thread that runs body once. Never throws: a refusal comes back as the error, and
  // then the body has been released unrun.
  virtual SpawnResult spawn(std::string_view name, JobPriority priority, ThreadBody body) = 0;
};

}  // namespace qj
