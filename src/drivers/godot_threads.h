// Engine threads: objects of the engine's Thread class, made through ClassDB by name and
// driven by calls by name, so that scripts, debuggers and the engine see ordinary engine threads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "drivers/spawners.h"
#include "gdx/callable.h"
#include "gdx/object.h"
#include "gdx/variant.h"

namespace qj {

// A reference to one started engine Thread object.
// Threads: its owner's thread.
class GodotThread final : public SpawnedThread {
 public:
  explicit GodotThread(gdx::Ref<> thread) : thread_(std::move(thread)) {}
  // Calls the object's wait_to_finish and lets the object go.
  void join() override;

 private:
  gdx::Ref<> thread_;
};

// Starts engine threads. The engine thread gets no name of its own: the name travels as the
// callable's name (and, for executors and lanes, in their trace registration).
// Threads: as ThreadSpawner says.
class GodotThreads final : public ThreadSpawner {
 public:
  std::string describe() const override { return "Godot threads"; }
  JobDriverKind driver_kind() const override { return JobDriverKind::GODOT_THREADS; }
  SpawnResult spawn(std::string_view name, JobPriority priority, ThreadBody body) override;

  // The callable an engine thread runs: named name, callable from any thread, and running the
  // body at most once however often and from however many threads it is called. Nothing the
  // body throws leaves the call. Any thread.
  static gdx::Callable callable_for(std::string_view name, ThreadBody body);
  // Thread.start's result as an error code: the integer, or 1 (FAILED) for anything that is
  // not an integer. Any thread.
  static std::int64_t start_result_code(const gdx::Variant &result);
};

}  // namespace qj
