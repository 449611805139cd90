// Main-thread waits that a thread blocked on the rendering server cannot stall: an engine getter
// such as ImageTexture3D.get_data() called off the main thread waits for the main thread to flush
// the rendering server's queue, so a main thread that waits for that thread must flush meanwhile.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

namespace qj {

// Main thread.
struct ServerFlush {
  // RenderingServer.force_sync: runs what other threads queued for the main thread.
  static void flush();
  // Calls wait with slices until it returns true, flushing between them; false once patience
  // (none: no limit) has passed without it.
  static bool wait_in_slices(const std::function<bool(std::chrono::steady_clock::duration)> &wait,
                             std::optional<std::chrono::steady_clock::duration> patience = std::nullopt);
};

}  // namespace qj
