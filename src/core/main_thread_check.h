// The one main-thread check of the script-facing calls, in the engine's own style: off the main
// thread the call prints its error, with the calling function, file and line, and returns a
// neutral value. The message is built only when the check fails.
//
//   QJ_MAIN_THREAD_ONLY(gdx::format("JobQueue: '{}' must be shut down on the main thread.", id_));
//   QJ_MAIN_THREAD_ONLY_V(0, "JobQueue: ...");
//
// Any thread (that is the point of it). The one header of src/core that prints through the
// binding; the rest of src/core stays free of the engine.
#pragma once

#include "core/main_thread.h"
#include "gdx/print.h"

#define QJ_MAIN_THREAD_ONLY_V(neutral, message) \
  do {                                          \
    if (!::qj::MainThread::is_current()) {      \
      GDX_ERROR(message);                       \
      return neutral;                           \
    }                                           \
  } while (false)

#define QJ_MAIN_THREAD_ONLY(message) QJ_MAIN_THREAD_ONLY_V(, message)
