// The trace hooks that drivers, jobs, queues and render lanes call, and the process-wide sink
// they report to: a native sink (TraceSink) or a script sink (any object whose "begin", "end",
// "register_owner" and "register_thread" methods are called by name). The hooks keep no buffer
// and take no timestamps: timing, storage and span tokens are the sink's business.
//
// Locks: NATIVE_SINK.lock and SCRIPT_SINK_HOLD.lock are leaves, never held together, and no
// sink is ever called while either is held (a sink may call the hooks, or change the sink).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>  // unique_lock
#include <shared_mutex>
#include <string_view>

#include "enums/values.h"
#include "gdx/object.h"
#include "gdx/string.h"

namespace qj {

// A sink written in C++. It is called from any thread, by several at once, so it must be
// thread-safe. Owners arrive as instance ids only.
class TraceSink {
 public:
  virtual ~TraceSink() = default;
  // Opens a span; the token it returns names it (0: none was opened).
  virtual std::int64_t begin(gdx::ObjectId owner, const gdx::StringName &operation, JobTraceKind kind,
                             std::int64_t correlation) = 0;
  virtual void end(std::int64_t token) = 0;
  virtual void register_owner(gdx::ObjectId owner, const gdx::StringName &label) = 0;
  // Names the calling thread.
  virtual void register_thread(const gdx::StringName &label) = 0;
};

// The native sink slot: the lock is held only to copy the handle out, or to replace it. Any
// thread, under the lock.
struct NativeSinkSlot {
  std::shared_mutex lock;
  std::shared_ptr<TraceSink> sink;
};

// The strong reference to a RefCounted script sink, so that a sink released on another thread
// while a hook calls it lives until that call is over. The hooks copy it under the lock and call
// through the copy after unlocking. SCRIPT_SINK changes only under this lock, so the id and the
// reference read together always belong to the same installation. Readers share the lock, so
// reports from many threads do not queue on it. Any thread, under the lock.
struct ScriptSinkHold {
  std::shared_mutex lock;
  std::shared_ptr<const gdx::Ref<>> sink;  // null for none and for sinks that are not RefCounted
};

// Every member: any thread, at once (install_native_sink, install_script_sink and clear_sink
// included: they may also run while a sink is being called). None returns an error or prints.
struct Trace {
  Trace() = delete;

  // Whether spans are opened. Orders no other data: relaxed loads and stores.
  static std::atomic<bool> ENABLED;
  static NativeSinkSlot NATIVE_SINK;
  // The script sink's instance id; 0 for none. Read lock-free by the hooks' "is there a sink" test.
  static std::atomic<std::uint64_t> SCRIPT_SINK;
  // Never destroyed: a reference still installed when the process ends is abandoned rather than
  // released into an engine that is gone.
  static ScriptSinkHold &SCRIPT_SINK_HOLD;

  // Sinks taken out of the statics; destroying this releases them. Lets a caller that holds a
  // lock or a bind of its own release them after it has let go.
  struct Removed {
    std::shared_ptr<TraceSink> native;
    std::shared_ptr<const gdx::Ref<>> script;
  };

  static bool enabled() { return ENABLED.load(std::memory_order_relaxed); }
  static void set_enabled(bool enabled) { ENABLED.store(enabled, std::memory_order_relaxed); }

  // Opens a span for owner (a live object the caller holds) and returns the sink's token, 0 for
  // none. While tracing is off it returns 0 at once: no name is made, no lock taken, no engine
  // call. Callers that must build costly arguments test enabled() first.
  static std::int64_t begin(const gdx::Object &owner, std::string_view operation, JobTraceKind kind,
                            std::int64_t correlation);
  // Closes a span; token 0 does nothing. Not gated by ENABLED: a span opened while tracing was on
  // is closed after it is switched off.
  static void end(std::int64_t token);
  // Names an owner, or the calling thread, for an installed sink, whether tracing is on or not.
  static void register_owner(const gdx::Object &owner, std::string_view label);
  static void register_thread(std::string_view label);

  // Makes the object with that id (alive, held by the caller) the sink, in place of any sink
  // installed before, native or script. A RefCounted sink stays referenced while it is installed.
  static void install_script_sink(gdx::ObjectId id);
  static Removed replace_script_sink(gdx::ObjectId id);
  // Removes every sink.
  static void clear_sink();
  static Removed remove_sinks();
  // For native embedders: a native sink takes precedence over a script sink while it is
  // installed. Null removes it (leaving a script sink in place).
  static void install_native_sink(std::shared_ptr<TraceSink> sink);
};

}  // namespace qj
