/*
 * Obtains devices from the engine's RenderingServer singleton, looked up anew on each call;
 * without the singleton the factory gives a null device and the availability test gives false.
 */
#include "render/device_source.h"

#include "gdx/string.h"

namespace qj {

namespace {

gdx::Object rendering_server() {
  return gdx::singleton_if_present(GDX_NAME("RenderingServer"));
}

}  // namespace

DeviceSource DeviceSource::local() {
  // Builds just the factory; a device is made when a lane thread calls it.
  return DeviceSource{std::make_shared<const std::function<gdx::Object()>>([]() -> gdx::Object {
    const gdx::Object server = rendering_server();
    if (server.is_null()) return gdx::Object();
    return server.call(GDX_NAME("create_local_rendering_device")).to_object();
  })};
}

bool DeviceSource::is_available() {
  const gdx::Object server = rendering_server();
  // Looks at the engine's main device and makes no local one, so true does not promise that the
  // factory will succeed.
  return !server.is_null() && !server.call(GDX_NAME("get_rendering_device")).to_object().is_null();
}

}  // namespace qj
