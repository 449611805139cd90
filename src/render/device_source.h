// Where render lanes get their devices: a factory that makes one local RenderingDevice on the
// calling thread, and the test whether the engine has a rendering device at all.
#pragma once

#include <functional>
#include <memory>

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

}  // namespace qj
