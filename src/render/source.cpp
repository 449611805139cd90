// The device factory, the availability test and the rendering server's flush.
#include "render/source.h"

#include <algorithm>

#include "gdx/object.h"
#include "gdx/string.h"

namespace qj {

namespace {

// Looked up on each call and not cached, so the answer follows whether the singleton is present
// now.
gdx::Object rendering_server() {
  return gdx::singleton_if_present(GDX_NAME("RenderingServer"));
}

}  // namespace

DeviceSource DeviceSource::local() {
  // No device is made here. The stored function makes one when called, on the calling thread,
  // which is the thread the device then belongs to.
  return DeviceSource{std::make_shared<const std::function<gdx::Object()>>([]() -> gdx::Object {
    const gdx::Object server = rendering_server();
    if (server.is_null()) return gdx::Object();
    return server.call(GDX_NAME("create_local_rendering_device")).to_object();
  })};
}

bool DeviceSource::is_available() {
  const gdx::Object server = rendering_server();
  // A server alone is not enough: the global device is null under the Compatibility renderer, for
  // example.
  return !server.is_null() && !server.call(GDX_NAME("get_rendering_device")).to_object().is_null();
}

namespace {
constexpr std::chrono::steady_clock::duration kSlice = std::chrono::milliseconds(5);
}

void ServerFlush::flush() {
  const gdx::Object server = gdx::singleton_if_present(GDX_NAME("RenderingServer"));
  if (!server.is_null()) server.call(GDX_NAME("force_sync"));
}

bool ServerFlush::wait_in_slices(const std::function<bool(std::chrono::steady_clock::duration)> &wait,
                                 std::optional<std::chrono::steady_clock::duration> patience) {
  // Without patience the deadline is never reached, so only a successful wait ends the loop.
  const auto deadline =
      patience ? std::chrono::steady_clock::now() + *patience : std::chrono::steady_clock::time_point::max();
  while (true) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (wait(std::clamp(left, std::chrono::steady_clock::duration::zero(), kSlice))) return true;
    // Tested after the wait, so a success in the last slice still counts, and before the flush, so
    // giving up does not flush again.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    flush();
  }
}

}  // namespace qj
