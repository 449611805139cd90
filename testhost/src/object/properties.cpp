/*
 * Resolves a property by name, stopping at the first source that handles it; declared accessors
 * run through object_call, whose call error decides the reported success. Both functions
 * dereference object at once, so it must not be null.
 */
#include "object/properties.h"

#include "classdb/classdb.h"
#include "object/calls.h"
#include "object/object.h"

namespace qjhost::detail {

bool object_set(Object *object, Name property, const Value &value) {
  const ClassInfo *ext = object->extension_class();
  // A false return from the callback means "not handled", so the search goes on to the declared
  // property.
  if (ext && ext->info.set_func && ext->info.set_func(object->extension_instance(), &property, value.raw()))
    return true;
  const PropertyDecl *decl = classdb::find_property(object->class_info(), property);
  if (decl && !decl->setter.empty()) {
    const Value index(decl->index);
    const Value *indexed[] = {&index, &value};
    const Value *args[] = {&value};
    Value ignored;
    qgd_call_error error{QGD_CALL_OK, 0, 0};
    // Index 2 calls setter(2, value); a negative index, such as -1, calls setter(value).
    if (decl->index >= 0) {
      object_call(object, decl->setter, indexed, 2, ignored, error);
    } else {
      object_call(object, decl->setter, args, 1, ignored, error);
    }
    return error.error == QGD_CALL_OK;
  }
  return false;
}

Value object_get(Object *object, Name property, bool &valid) {
  valid = true;
  const ClassInfo *ext = object->extension_class();
  if (ext && ext->info.get_func) {
    Value out;
    if (ext->info.get_func(object->extension_instance(), &property, out.raw())) return out;
  }
  const PropertyDecl *decl = classdb::find_property(object->class_info(), property);
  if (decl && !decl->getter.empty()) {
    Value out;
    qgd_call_error error{QGD_CALL_OK, 0, 0};
    const Value index(decl->index);
    const Value *indexed[] = {&index};
    object_call(object, decl->getter, decl->index >= 0 ? indexed : nullptr, decl->index >= 0 ? 1 : 0, out,
                error);
    // A failed getter call ends the lookup with valid false, without reaching the "script"
    // fallback below.
    valid = error.error == QGD_CALL_OK;
    return out;
  }
  if (property == QJH_NAME("script")) return object->script_object();
  valid = false;
  return Value();
}

}  // namespace qjhost::detail
