/*
 * Creates objects from a ClassInfo, through the native constructor or the extension's create
 * function. instantiate() looks the class up by name, reports failures, and wraps what
 * construct_object() returns in a Value.
 */
#include "classdb/instantiate.h"

#include "base/prints.h"
#include "base/text.h"
#include "classdb/classdb.h"
#include "harness/host_state.h"
#include "object/calls.h"
#include "object/object.h"
#include "object/object_value.h"

namespace qjhost::detail {

namespace {
constexpr const char *kFile = "core/object/class_db.cpp";
}

Object *construct_object(const ClassInfo *cls, bool notify_postinitialize) {
  if (!cls || !cls->instantiable()) return nullptr;
  if (cls->native) {
    Object *o = cls->construct();
    // A native object is notified here, after its constructor has finished; an extension class
    // gets the flag passed to its create function instead.
    if (notify_postinitialize) notify(o, QGD_NOTIFICATION_POSTINITIALIZE);
    return o;
  }
  return static_cast<Object *>(
      cls->info.create_instance_func(cls->info.class_userdata, notify_postinitialize ? 1 : 0));
}

Value instantiate(Name class_name) {
  const ClassInfo *cls = classdb::find(class_name);
  HostState *h = host();
  // A host fault setting can make Thread look like an unknown class, which leads to the error
  // below.
  if (h && h->faults.no_thread_class && class_name == QJH_NAME("Thread")) cls = nullptr;
  if (!cls) {
    QJH_ERROR(cat("Cannot get class '", class_name.view(), "'."), "instantiate", kFile);
    return Value();
  }
  if (!cls->instantiable()) {
    QJH_ERROR(cat("Class '", class_name.view(), "' or its base class cannot be instantiated."), "instantiate",
              kFile);
    return Value();
  }
  Object *o = construct_object(cls, true);
  // An extension's create function may still return null.
  if (!o) {
    QJH_ERROR(cat("Class '", class_name.view(), "' or its base class cannot be instantiated."), "instantiate",
              kFile);
    return Value();
  }
  return object_value(o);
}

}  // namespace qjhost::detail
