// The rendering server as render lanes meet it. DeviceSource: where lanes get their devices (a
// factory that makes one local RenderingDevice on the calling thread) and the test whether the
// engine has a rendering device at all. ServerFlush: main-thread waits that a thread blocked on
// the rendering server cannot stall: an engine getter such as ImageTexture3D.get_data() called
// off the main thread waits for the main thread to flush the rendering server's queue, so a main
// thread that waits for that thread must flush meanwhile.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "gdx/object.h"

namespace qj {

// Makes one device on the calling thread; a null handle when none can be made. Shared between
// the lane threads of a context; any thread may call it, each lane thread at most once.
using DeviceFactory = std::shared_ptr<const std::function<gdx::Object()>>;

// A plain value: any thread.
struct DeviceSource {
  DeviceFactory factory;

  // The source every context uses: RenderingServer.create_local_rendering_device.
  static DeviceSource local();
  // Whether RenderingServer.get_rendering_device returns a device (false headless, on a
  // dedicated server and with the Compatibility renderer). Any thread (the engine's getter is a
  // direct call); documented for the main thread.
  static bool is_available();
};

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
