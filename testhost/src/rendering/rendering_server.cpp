// The RenderingServer singleton's device methods, and Texture3D and ImageTexture3D with the
// read-back that blocks off the main thread.
#include "base/prints.h"
#include "base/threads.h"
#include "classdb/classdb.h"
#include "classdb/native_builder.h"
#include "harness/host_state.h"
#include "object/object_value.h"
#include "object/resource.h"
#include "rendering/classes.h"
#include "rendering/render_state.h"
#include "rendering/rendering_device.h"
#include "rendering/server_queue.h"
#include "variant/convert.h"

namespace qjhost::detail {

namespace {

constexpr std::uint32_t kConst = QGD_METHOD_FLAG_NORMAL | QGD_METHOD_FLAG_CONST;

// Hands out the shared main device only when the host runs in Device mode; in the other modes the
// script gets a null object. One lock covers the mode test and the read of main_device, so both
// come from the same state.
Value get_rendering_device(NativeCall &) {
  std::lock_guard lock(render_state().mutex);
  return object_value(render_state().mode == rendering::Mode::Device ? render_state().main_device : nullptr);
}

// Counts every request, refused or not, but raises devices_created only when a device will really
// be built. Two calls, the second with local_device_fails set, leave local_device_requests up by 2
// and devices_created up by 1.
Value create_local_rendering_device(NativeCall &) {
  {
    std::lock_guard lock(render_state().mutex);
    ++render_state().counters.local_device_requests;
    if (render_state().mode != rendering::Mode::Device || render_state().faults.local_device_fails)
      return object_value(nullptr);
    ++render_state().counters.devices_created;
  }
  // Built after the block above has released the render state mutex, so the constructor does not
  // run under that lock.
  return object_value(new RenderingDeviceObject(true));
}

Value force_sync(NativeCall &) {
  flush_rendering_server();
  return Value();
}

// ImageTexture3D: its layers, set by create.
class ImageTexture3DObject final : public ResourceObject {
 public:
  ImageTexture3DObject() : ResourceObject(classdb::find(Name("ImageTexture3D"))) {}
  // Guards the fields below. Each getter locks it for a single read, so two getter calls in a row
  // can straddle a create and see the width of the old texture with the depth of the new one.
  std::mutex mutex;
  bool created = false;
  // These starting values match the Fresh arguments given where the getters are registered (0 for
  // format, 1 for each dimension). Change them together, or an ImageTexture3D before create and a
  // plain Texture3D will answer differently.
  std::int64_t format = 0, width = 1, height = 1, depth = 1;
  bool mipmaps = false;
  Value layers;
};

// Texture3D's getters read an ImageTexture3D's fields; any other Texture3D answers as a fresh one.
ImageTexture3DObject *texture(NativeCall &c) {
  // The cast gives null for an object of another class, so callers test the pointer before they
  // touch its mutex.
  return dynamic_cast<ImageTexture3DObject *>(&c.self);
}

// Replaces all the fields under one lock, so a reader never meets a half-written set. A second
// call overwrites the first, and created stays true from then on. The result is an Error number: 0
// when stored, 1 when self is not an ImageTexture3D.
Value texture_create(NativeCall &c) {
  ImageTexture3DObject *t = texture(c);
  if (t == nullptr) return Value(1);
  std::lock_guard lock(t->mutex);
  t->created = true;
  t->format = to_int(c.arg(0));
  t->width = to_int(c.arg(1));
  t->height = to_int(c.arg(2));
  t->depth = to_int(c.arg(3));
  t->mipmaps = to_bool(c.arg(4));
  t->layers = c.arg(5);
  return Value(0);
}

// RenderingServer.texture_3d_get under it: off the server thread it waits for the main thread
// to flush, as the engine's blocking getters do.
Value texture_get_data(NativeCall &c) {
  ImageTexture3DObject *t = texture(c);
  bool created = false;
  if (t != nullptr) {
    // This lock ends before the wait below. Held across it, it would stall a main thread that
    // calls create or a getter on this texture, and the flush being waited for could then never
    // come.
    std::lock_guard lock(t->mutex);
    created = t->created;
  }
  // Covers a null t as well, since created can turn true only through a real object. Past this
  // point t may be dereferenced.
  if (!created) {
    QJH_ERROR("Condition \"!texture.is_valid()\" is true. Returning: Vector<Ref<Image>>()", "get_data",
              "scene/resources/image_texture.cpp");
    return Value::array();
  }
  // The main thread is the one that flushes, so it must skip the wait or it would block on itself.
  if (!is_main_thread()) server_queue().wait_for_flush();
  // Locked afresh after the wait, so if another create ran in the meantime, its layers are the
  // ones returned.
  std::lock_guard lock(t->mutex);
  Value out = Value::array();
  for (std::size_t i = 0; i < t->layers.size(); ++i) out.push_back(t->layers.at(i));
  return out;
}

// One body for the integer getters, with the member to read and the fallback fixed at compile
// time. On a plain Texture3D get_width gives 1 and get_format gives 0.
template <std::int64_t ImageTexture3DObject::*Field, std::int64_t Fresh>
Value texture_int(NativeCall &c) {
  ImageTexture3DObject *t = texture(c);
  if (t == nullptr) return Value(Fresh);
  std::lock_guard lock(t->mutex);
  return Value(t->*Field);
}

Value texture_mipmaps(NativeCall &c) {
  ImageTexture3DObject *t = texture(c);
  if (t == nullptr) return Value(false);
  std::lock_guard lock(t->mutex);
  return Value(t->mipmaps);
}

Object *construct_texture() {
  return new ResourceObject(classdb::find(Name("Texture")));
}

Object *construct_texture_3d() {
  return new ResourceObject(classdb::find(Name("Texture3D")));
}

}  // namespace

// Parents are defined before the classes that name them. The getters sit on Texture3D and
// ImageTexture3D adds only create, which is why the getters have to cast self.
void define_rendering_server_classes() {
  ClassInfo &server = classdb::define_native("RenderingServer", "Object", nullptr, false);
  NativeClassBuilder(server)
      .method("get_rendering_device", &get_rendering_device, {}, QGD_TYPE_OBJECT, {}, kConst)
      .method("create_local_rendering_device", &create_local_rendering_device, {}, QGD_TYPE_OBJECT, {},
              kConst)
      .method("force_sync", &force_sync);
  set_return_class(server, "get_rendering_device", "RenderingDevice");
  set_return_class(server, "create_local_rendering_device", "RenderingDevice");

  classdb::define_native("Texture", "Resource", &construct_texture, true);
  ClassInfo &texture_3d = classdb::define_native("Texture3D", "Texture", &construct_texture_3d, true);
  NativeClassBuilder(texture_3d)
      .method("get_format", &texture_int<&ImageTexture3DObject::format, 0>, {}, QGD_TYPE_INT, {}, kConst)
      .method("get_width", &texture_int<&ImageTexture3DObject::width, 1>, {}, QGD_TYPE_INT, {}, kConst)
      .method("get_height", &texture_int<&ImageTexture3DObject::height, 1>, {}, QGD_TYPE_INT, {}, kConst)
      .method("get_depth", &texture_int<&ImageTexture3DObject::depth, 1>, {}, QGD_TYPE_INT, {}, kConst)
      .method("has_mipmaps", &texture_mipmaps, {}, QGD_TYPE_BOOL, {}, kConst)
      .method("get_data", &texture_get_data, {}, QGD_TYPE_ARRAY, {}, kConst);
  // Index -1 addresses the return value; 0 and up address arguments by position, as with create
  // below, where 0 is format and 5 is data.
  tune(texture_3d, "get_format", -1, {"Image.Format", QGD_HINT_NONE, {}, kEnumUsage});
  tune(texture_3d, "get_data", -1, {{}, QGD_HINT_ARRAY_TYPE, "Image"});

  ClassInfo &image_texture_3d = classdb::define_native(
      "ImageTexture3D", "Texture3D", []() -> Object * { return new ImageTexture3DObject(); }, true);
  NativeClassBuilder(image_texture_3d)
      .method("create", &texture_create,
              {{"format", QGD_TYPE_INT, "Image.Format"},
               {"width", QGD_TYPE_INT},
               {"height", QGD_TYPE_INT},
               {"depth", QGD_TYPE_INT},
               {"use_mipmaps", QGD_TYPE_BOOL},
               {"data", QGD_TYPE_ARRAY}},
              QGD_TYPE_INT);
  tune(image_texture_3d, "create", 0, {{}, QGD_HINT_NONE, {}, kEnumUsage});
  tune(image_texture_3d, "create", 5, {{}, QGD_HINT_ARRAY_TYPE, "Image"});
  tune(image_texture_3d, "create", -1, {"Error", QGD_HINT_NONE, {}, kEnumUsage});
}

}  // namespace qjhost::detail
