/*
 * Owns the single RenderState and ties it to the Engine's life. Installing creates a fresh state,
 * resets the server queue and then makes the two singletons; finishing releases what is still
 * queued.
 */
#include "rendering/render_state.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "base/threads.h"
#include "classdb/classdb.h"
#include "harness/engine_parts.h"
#include "harness/host_state.h"
#include "object/delete.h"
#include "rendering/classes.h"
#include "rendering/rendering_device.h"
#include "rendering/server_queue.h"

namespace qjhost::detail {

namespace {

std::unique_ptr<RenderState> g_state;

}  // namespace

// The reference is valid only until the next install_rendering(), so it must not be kept across
// Engines.
RenderState &render_state() {
  if (!g_state) {
    std::fprintf(stderr, "qjhost: the rendering simulation needs a live Engine\n");
    std::abort();
  }
  return *g_state;
}

void install_rendering(HostState &state) {
  // Replacing the whole object drops the settings, counters, limits and call log of an earlier
  // Engine in one step.
  g_state = std::make_unique<RenderState>();
  server_queue().reset();
  make_builtin_singleton(state, "ProjectSettings");
  make_builtin_singleton(state, "RenderingServer");
}

void finish_rendering(HostState &) {
  server_queue().release_all();
  // The main device is engine-owned: it goes with the engine's objects, on the main thread.
}

void flush_rendering_server() {
  server_queue().flush();
}

}  // namespace qjhost::detail
