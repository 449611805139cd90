/*
 * Takes an object out of existence in two stages. delete_object() announces PREDELETE while the
 * object is still whole and stops there if a handler cleared predelete_ok; past that point there
 * is no way back, and finalize() strips script, extension instance, connections, id and bindings
 * before the memory goes.
 */
#include "object/delete.h"

#include "base/prints.h"
#include "base/text.h"
#include "classdb/class_info.h"
#include "object/calls.h"
#include "object/object.h"
#include "object/object_db.h"
#include "object/ref_counted.h"
#include "signals/signals.h"

namespace qjhost::detail {

namespace {

void finalize(Object *o) {
  {
    Value old_script = o->set_script(nullptr, Value());
  }  // the script object goes after the object's mutex is released
  if (const ClassInfo *ext = o->extension_class()) {
    void *instance = o->extension_instance();
    if (ext->info.free_instance_func) ext->info.free_instance_func(ext->info.class_userdata, instance);
    o->set_extension(nullptr, nullptr);
  }
  if (o->emitting.load(std::memory_order_acquire) > 0) {
    QJH_ERROR(cat("Object '", object_text(o),
                  "' was freed or unreferenced while a signal is being emitted from it. Try connecting to "
                  "the signal "
                  "using 'CONNECT_DEFERRED' flag, or use queue_free() to free the object (if this object is "
                  "a Node) "
                  "to avoid this error and potential crashes."),
              "~Object", "core/object/object.cpp");
  }
  signals::drop_outgoing(o);
  signals::drop_incoming(o);
  // From here a lookup by id finds nothing, which must hold before the memory is freed:
  // get_value() reads the reference count under the table's lock.
  object_db::remove(o->id());
  std::vector<BindingSlot> slots;
  {
    std::lock_guard lock(o->mutex());
    // Taken out under the lock but called without it, as free_callback leaves the host.
    slots.swap(o->bindings);
  }
  for (const BindingSlot &slot : slots) {
    if (slot.callbacks.free_callback) slot.callbacks.free_callback(slot.token, o, slot.binding);
  }
}

}  // namespace

bool delete_object(Object *object) {
  if (!object) return true;
  if (RefCounted *ref = as_ref_counted(object)) ref->wait_for_unreferences();
  // Set afresh so that an earlier cancel_free() cannot cancel this attempt.
  object->predelete_ok = true;
  notify(object, QGD_NOTIFICATION_PREDELETE, true);
  if (!object->predelete_ok) return false;
  finalize(object);
  delete object;
  return true;
}

}  // namespace qjhost::detail
