/*
 * Dispatches an engine virtual to the attached script or, failing that, to the extension class.
 * The extension's answer for a name is cached in the object's virtuals map, so it is asked once
 * and later calls go straight to the stored slot. The script is consulted on every call and is not
 * cached here.
 */
#include "object/virtuals.h"

#include "classdb/class_info.h"
#include "object/calls.h"
#include "object/object.h"

namespace qjhost::detail {

namespace {

// The mutex is released while the extension is asked, so its code may use the object. Two threads
// can therefore both ask for the same name, and the later answer is stored.
VirtualSlot lookup(Object *object, Name name) {
  {
    std::lock_guard lock(object->mutex());
    auto it = object->virtuals.find(name);
    // looked_up is also set for a virtual the extension lacks, so a negative answer is cached as
    // well.
    if (it != object->virtuals.end() && it->second.looked_up) return it->second;
  }
  VirtualSlot slot;
  slot.looked_up = true;
  if (const ClassInfo *ext = object->extension_class()) {
    const std::uint32_t hash = text_hash(name.view());
    // The call-data way needs both functions and wins when they exist; get_virtual_func is then
    // not tried, even if the call data comes back null.
    if (ext->info.get_virtual_call_data_func && ext->info.call_virtual_with_data_func) {
      slot.call_data = ext->info.get_virtual_call_data_func(ext->info.class_userdata, &name, hash);
    } else if (ext->info.get_virtual_func) {
      slot.fn = ext->info.get_virtual_func(ext->info.class_userdata, &name, hash);
    }
  }
  std::lock_guard lock(object->mutex());
  object->virtuals[name] = slot;
  return slot;
}

}  // namespace

bool call_engine_virtual(Object *object, Name name, const Value *const *script_args,
                         const qgd_const_type_ptr *ptr_args, std::int64_t argc, qgd_type_ptr ret) {
  Value script_ret;
  if (call_script(object, name, script_args, argc, script_ret)) return true;
  VirtualSlot slot = lookup(object, name);
  const ClassInfo *ext = object->extension_class();
  if (!ext) return false;
  if (slot.call_data) {
    ext->info.call_virtual_with_data_func(object->extension_instance(), &name, slot.call_data, ptr_args, ret);
    return true;
  }
  if (slot.fn) {
    slot.fn(object->extension_instance(), ptr_args, ret);
    return true;
  }
  return false;
}

// Runs the same lookup without calling anything, so it also fills the cache for a later
// call_engine_virtual().
bool engine_virtual_overridden(Object *object, Name name) {
  if (script_has_method(object, name)) return true;
  VirtualSlot slot = lookup(object, name);
  return slot.call_data != nullptr || slot.fn != nullptr;
}

}  // namespace qjhost::detail
