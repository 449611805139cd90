// The rendering simulation's state for the live Engine: mode, faults, limits, kernels, the
// project settings store, counters and the device call log. Any thread; one leaf mutex guards
// everything here and is never held while anything is called.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "qjhost/rendering.h"

namespace qjhost::detail {

class Object;
struct HostState;

struct ProjectSetting {
  Value value;
  Value initial;
  Value info;  // nil until add_property_info
};

struct RenderState {
  mutable std::mutex mutex;
  rendering::Mode mode = rendering::Mode::Headless;
  rendering::Faults faults;
  std::map<std::int64_t, std::int64_t> limits;
  std::map<std::string, rendering::ComputeKernel, std::less<>> kernels;
  std::map<std::string, ProjectSetting, std::less<>> settings;
  rendering::Counters counters;
  std::vector<rendering::DeviceCall> calls;
  Object *main_device = nullptr;  // Device mode only; engine-owned
};

// The live Engine's rendering state; aborts when no Engine exists.
RenderState &render_state();

// Engine construction and teardown: the singletons, and the main device.
void install_rendering(HostState &state);
void finish_rendering(HostState &state);

// The main thread's flush of calls other threads queued on the rendering server (force_sync and
// every frame).
void flush_rendering_server();

}  // namespace qjhost::detail
