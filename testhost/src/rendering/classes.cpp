/*
 * Registers the rendering classes by calling their define functions one after another, and patches
 * the type info of methods already declared.
 */
#include "rendering/classes.h"

#include "classdb/class_info.h"

#include "rendering/image.h"
#include "rendering/rd_helpers.h"
#include "rendering/rendering_device.h"
#include "rendering/shader_objects.h"

namespace qjhost::detail {

void define_project_settings_class();
void define_rendering_server_classes();

// An empty class_name keeps the old one, but hint, hint_string and usage are overwritten even when
// the caller left them at their defaults. An unknown method name changes nothing; an argument
// index past the end throws from at().
void tune(ClassInfo &cls, std::string_view method, int arg, const InfoTune &info) {
  for (auto &m : cls.native_methods) {
    if (m->name != Name(method)) continue;
    PropInfo &p = arg < 0 ? m->return_info : m->args.at(static_cast<std::size_t>(arg));
    if (!info.class_name.empty()) p.class_name = Name(info.class_name);
    p.hint = info.hint;
    p.hint_string = std::string(info.hint_string);
    p.usage = info.usage;
  }
}

void set_return_class(ClassInfo &cls, std::string_view method, std::string_view class_name) {
  tune(cls, method, -1, InfoTune{class_name, QGD_HINT_NONE, {}, QGD_USAGE_DEFAULT});
}

void define_rendering_classes() {
  define_project_settings_class();
  define_rd_helper_classes();
  define_image_class();
  define_rendering_device_class();
  define_shader_classes();
  define_rendering_server_classes();  // RenderingServer, ImageTexture3D
}

}  // namespace qjhost::detail
