// The process-wide render context of jobs without a context of their own: made on first use
// on the main thread, peeked, disposed, and closed for good when the main loop shuts down.
#pragma once

#include <string>
#include <string_view>

#include "gdx/object.h"

namespace qj {

class JobRenderContext;

// Main thread: the state is the main thread's own and has no locks; every entry checks the
// thread first (peek returns null elsewhere without touching it).
class SharedContext {
 public:
  // The error of a request made off the main thread, naming what was asked ("read", "disposed").
  static std::string main_thread_error(std::string_view what);
  // True on the main thread; otherwise prints that error and returns false.
  static bool is_main_thread(std::string_view what);
  // The shared context, made on first use; null once closed.
  static gdx::Ref<JobRenderContext> get();
  // The shared context if it exists and the caller is on the main thread; silent.
  static gdx::Ref<JobRenderContext> peek();
  // Disposes and releases the shared context if there is one.
  static void dispose();

  // A main-loop start takes a share and opens the shared context again.
  static void take_share();
  // A main-loop shutdown gives its share up; the last one closes and disposes the context.
  // Returns whether this gave up the last share (the shared context is closed now).
  static bool give_share();
  // SCENE deinitialization: the context is disposed and released at the latest here, while
  // the engine still runs.
  static void release_for_exit();
};

}  // namespace qj
