#include "rendering/classes.h"

#include "classdb/class_info.h"

#include "rendering/rendering_device.h"
#include "rendering/shader_objects.h"

namespace qjhost::detail {

void define_project_settings_class();
void define_rendering_server_classes();

void set_return_class(ClassInfo &cls, std::string_view method, std::string_view class_name) {
  for (auto &m : cls.native_methods) {
    if (m->name == Name(method)) m->return_info.class_name = Name(class_name);
  }
}

void define_rendering_classes() {
  define_project_settings_class();
  define_rendering_device_class();
  define_shader_classes();
  define_rendering_server_classes();  // RenderingServer, ImageTexture3D
}

}  // namespace qjhost::detail
