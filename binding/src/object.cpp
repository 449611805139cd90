// Object handles, singletons and instantiation by name.
#include "gdx/object.h"

#include <new>

#include "gdx/api.h"
#include "gdx/containers.h"

namespace gdx {

// Pairs an engine object pointer with its instance id, so that a handle can later be checked
// against the engine's id lookup without touching the object. Queries and calls go to the engine
// through the function table or through the object's own methods, and a null handle mostly yields
// an empty result. The singleton helpers are built on the same handles and reach the engine's
// Engine and ClassDB objects by name.
Object::Object(qgd_object_ptr ptr)
    : ptr_(ptr), id_(ptr != nullptr ? ObjectId(api().object_get_instance_id(ptr)) : ObjectId()) {}

Object Object::from_id(ObjectId id) {
  if (!id) return Object();
  qgd_object_ptr ptr = api().object_get_instance_from_id(id.value);
  return ptr != nullptr ? Object(ptr, id) : Object();
}

// The stored pointer is only compared, never followed, so this works after the object has been
// freed.
bool Object::is_alive() const {
  return ptr_ != nullptr && id_ && api().object_get_instance_from_id(id_.value) == ptr_;
}

StringName Object::class_name() const {
  if (ptr_ == nullptr) return StringName();
  // The engine constructs the name in this storage when it succeeds, so nothing is built here
  // beforehand.
  StringName out{detail::Uninit{}};
  if (api().object_get_class_name(ptr_, library(), out.raw()) == 0) {
    // Nothing was written: make it a valid empty name before it is released.
    new (&out) StringName();
  }
  return out;
}

bool Object::is_class(const StringName &name) const {
  return ptr_ != nullptr && call(GDX_NAME("is_class"), name).booleanize();
}

Array Object::signal_connections(const StringName &signal) const {
  if (ptr_ == nullptr) return Array();
  return call(GDX_NAME("get_signal_connection_list"), signal).to_array();
}

bool Object::has_script_method(const StringName &method) const {
  return ptr_ != nullptr && api().object_has_script_method(ptr_, method.raw()) != 0;
}

CallResult Object::call_script_raw(const StringName &method, const qgd_const_variant_ptr *args,
                                   std::size_t count) const {
  CallResult result;
  // Null is reported in the result's error, as the engine would report a failed call.
  if (ptr_ == nullptr) {
    result.error.error = QGD_CALL_ERROR_INSTANCE_IS_NULL;
    return result;
  }
  // The result already holds a constructed Variant, and the engine constructs its return value
  // over the same storage, so the old one is destroyed first.
  api().variant_destroy(result.value.raw());
  api().object_call_script_method(ptr_, method.raw(), args, static_cast<qgd_int>(count), result.value.raw(),
                                  &result.error);
  return result;
}

// Clears this handle only, so a second call on it does nothing; other handles to the object keep
// their pointer and have to ask is_alive.
void Object::destroy() {
  if (ptr_ != nullptr) api().object_destroy(ptr_);
  ptr_ = nullptr;
  id_ = ObjectId();
}

Object singleton(const StringName &name) {
  return Object(api().global_get_singleton(name.raw()));
}

Object singleton_if_present(const StringName &name) {
  const Object engine = singleton(GDX_NAME("Engine"));
  // Asks the Engine first, so the lookup runs just for names it knows.
  if (engine.is_null() || !engine.call(GDX_NAME("has_singleton"), name).booleanize()) return Object();
  return singleton(name);
}

void register_singleton(const StringName &name, const Object &object) {
  const Object engine = singleton(GDX_NAME("Engine"));
  if (!engine.is_null()) engine.call(GDX_NAME("register_singleton"), name, object);
}

void unregister_singleton(const StringName &name) {
  const Object engine = singleton(GDX_NAME("Engine"));
  if (!engine.is_null()) engine.call(GDX_NAME("unregister_singleton"), name);
}

// Returned as a Variant because that holds a reference to a new RefCounted object and keeps it
// alive for the caller. Nil without ClassDB.
Variant instantiate(const StringName &class_name) {
  const Object class_db = singleton(GDX_NAME("ClassDB"));
  if (class_db.is_null()) return Variant();
  return class_db.call(GDX_NAME("instantiate"), class_name);
}

}  // namespace gdx
