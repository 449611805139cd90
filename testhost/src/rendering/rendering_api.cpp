// The tests' side of the rendering simulation (qjhost/rendering.h).
#include "base/threads.h"
#include "harness/host_state.h"
#include "rendering/render_state.h"
#include "rendering/rendering_device.h"
#include "rendering/server_queue.h"

namespace qjhost::rendering {

using detail::render_state;

// Picks the mode under the lock, then builds the main device after releasing it, because the state
// mutex must not be held while anything is called. Going back to Headless leaves main_device in
// place, so a later switch to Device finds it and makes no second one.
void set_mode(Mode mode) {
  detail::RenderState &s = render_state();
  bool make_main = false;
  {
    std::lock_guard lock(s.mutex);
    s.mode = mode;
    make_main = mode == Mode::Device && s.main_device == nullptr;
  }
  if (!make_main) return;
  // The main device's render thread is the main thread; the engine owns it.
  auto *device = new detail::RenderingDeviceObject(false);
  if (detail::HostState *h = detail::host()) h->engine_objects.push_back(device);
  std::lock_guard lock(s.mutex);
  s.main_device = device;
}

Mode mode() {
  std::lock_guard lock(render_state().mutex);
  return render_state().mode;
}

Faults &faults() {
  return render_state().faults;
}

void set_limit(std::int64_t limit, std::int64_t value) {
  std::lock_guard lock(render_state().mutex);
  render_state().limits[limit] = value;
}

void register_kernel(std::string token, ComputeKernel kernel) {
  std::lock_guard lock(render_state().mutex);
  render_state().kernels[std::move(token)] = std::move(kernel);
}

// The token's characters are the bytecode itself: shader_create_from_spirv turns the compute
// stage's bytes back into a string and looks that up among the registered kernels. A token that
// was not registered by then makes shader creation fail.
std::vector<std::uint8_t> kernel_bytecode(std::string_view token) {
  return std::vector<std::uint8_t>(token.begin(), token.end());
}

std::vector<std::uint8_t> vertex_bytecode() {
  const std::string_view text = "vertex stage";
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Creates the setting when it is new and touches nothing but its value; the initial value and the
// info of an existing entry stay as they were.
void preset_setting(std::string_view name, const Value &value) {
  std::lock_guard lock(render_state().mutex);
  render_state().settings[std::string(name)].value = value;
}

Value property_info(std::string_view name) {
  std::lock_guard lock(render_state().mutex);
  auto it = render_state().settings.find(name);
  return it != render_state().settings.end() ? it->second.info : Value();
}

Value initial_value(std::string_view name) {
  std::lock_guard lock(render_state().mutex);
  auto it = render_state().settings.find(name);
  return it != render_state().settings.end() ? it->second.initial : Value();
}

std::uint64_t blocked_getters() {
  return detail::server_queue().waiting();
}

void watchdog_flush() {
  detail::server_queue().flush();
}

Counters counters() {
  std::lock_guard lock(render_state().mutex);
  return render_state().counters;
}

std::vector<DeviceCall> device_calls() {
  std::lock_guard lock(render_state().mutex);
  return render_state().calls;
}

// Works on the copy the other overload returns, so moving entries out leaves the log itself whole.
std::vector<DeviceCall> device_calls(std::string_view method) {
  std::vector<DeviceCall> out;
  for (DeviceCall &call : device_calls()) {
    if (call.method == method) out.push_back(std::move(call));
  }
  return out;
}

}  // namespace qjhost::rendering
