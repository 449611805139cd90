#include "rendering/classes.h"

#include "rendering/rendering_device.h"
#include "rendering/shader_objects.h"

namespace qjhost::detail {

void define_project_settings_class();
void define_rendering_server_classes();

void define_rendering_classes() {
  define_project_settings_class();
  define_rendering_device_class();
  define_shader_classes();
  define_rendering_server_classes();  // RenderingServer, ImageTexture3D
}

}  // namespace qjhost::detail
