// Object functions of the interface: destroy, singletons, instance bindings, the extension
// instance, class name and casts, lookup by id, script methods, and Ref storage.
#include "base/prints.h"
#include "base/text.h"
#include "classdb/classdb.h"
#include "harness/host_state.h"
#include "interface/proc_table.h"
#include "object/calls.h"
#include "object/delete.h"
#include "object/object.h"
#include "object/object_db.h"
#include "object/ref_counted.h"

namespace qjhost::detail {

namespace {

constexpr const char *kFile = "core/extension/gdextension_interface.cpp";

void object_destroy(qgd_object_ptr object) {
  delete_object(static_cast<Object *>(object));
}

qgd_object_ptr global_get_singleton(qgd_const_string_name_ptr name) {
  const Name &n = Name::at(name);
  HostState *h = host();
  // has is asked before get so that an unknown name can be reported as an error and not just
  // returned as null.
  if (h && h->singletons.has(n)) return h->singletons.get(n);
  QJH_ERROR(cat("Failed to retrieve non-existent singleton '", n.view(), "'."), "get_singleton_object",
            "core/config/engine.cpp");
  return nullptr;
}

// The object's first slot for the token, as the engine's lookup finds it.
BindingSlot *find_binding(Object *o, void *token) {
  // The caller must hold the object's mutex. The pointer returned is good only while that lock is
  // held, because adding or erasing a slot can move the others.
  for (BindingSlot &slot : o->bindings) {
    if (slot.token == token) return &slot;
  }
  return nullptr;
}

// As the engine: a lookup that finds no binding (no slot, or a slot whose binding is null) and
// was given callbacks runs the create callback and adds a slot, every time. A lookup with null
// callbacks only looks. The create callback runs without the object's lock; if another thread
// stored a binding meanwhile, that one wins and ours is freed again.
void *get_instance_binding(qgd_object_ptr object, void *token, const qgd_binding_callbacks *callbacks) {
  auto *o = static_cast<Object *>(object);
  {
    // The usual case ends in this block: a binding already stored is returned and no callback
    // runs.
    std::lock_guard lock(o->mutex());
    BindingSlot *slot = find_binding(o, token);
    if (slot && slot->binding) return slot->binding;
  }
  if (!callbacks) return nullptr;
  // Without a create callback the binding made is null, yet a slot with the token and callbacks is
  // still added below.
  void *made = callbacks->create_callback ? callbacks->create_callback(token, o) : nullptr;
  void *winner = nullptr;
  {
    std::lock_guard lock(o->mutex());
    // The lookup is repeated because the lock was released in between and the earlier slot pointer
    // may be stale. Say threads A and B both find nothing: B stores b first, then A comes back
    // with its own a, finds b here, frees a and returns b. Both threads end up with the same
    // binding.
    BindingSlot *slot = find_binding(o, token);
    if (slot && slot->binding) {
      // Copied out while the lock is held, as the slot itself may be gone once it is released.
      winner = slot->binding;
    } else {
      o->bindings.push_back(BindingSlot{token, made, *callbacks});
      return made;
    }
  }
  // Runs after the lock is released, so the callback may use this object's bindings without
  // blocking on its own thread's lock.
  if (callbacks->free_callback) callbacks->free_callback(token, o, made);
  return winner;
}

void set_instance_binding(qgd_object_ptr object, void *token, void *binding,
                          const qgd_binding_callbacks *callbacks) {
  auto *o = static_cast<Object *>(object);
  bool taken = false;
  {
    std::lock_guard lock(o->mutex());
    // Any slot with this token refuses the new binding, even one whose binding is null, whereas
    // get_instance_binding treats such a slot as missing. The existing slot is left unchanged.
    if (find_binding(o, token)) {
      taken = true;
    } else {
      // Null callbacks are stored as a zeroed struct, so free_instance_binding later finds no free
      // callback and skips the call.
      o->bindings.push_back(BindingSlot{token, binding, callbacks ? *callbacks : qgd_binding_callbacks{}});
    }
  }
  if (taken)
    QJH_ERROR("Condition \"_instance_bindings != nullptr\" is true.", "set_instance_binding",
              "core/object/object.cpp");
}

void free_instance_binding(qgd_object_ptr object, void *token) {
  auto *o = static_cast<Object *>(object);
  BindingSlot removed{};
  bool found = false;
  {
    std::lock_guard lock(o->mutex());
    for (auto it = o->bindings.begin(); it != o->bindings.end(); ++it) {
      if (it->token == token) {
        // The slot is copied before it is erased because the free callback still needs its
        // binding, and that callback runs only after the lock is released.
        removed = *it;
        o->bindings.erase(it);
        found = true;
        // Stopping here is required, since erase has invalidated the iterator. Only the first slot
        // with the token goes; a later one with the same token stays.
        break;
      }
    }
  }
  if (found && removed.callbacks.free_callback) removed.callbacks.free_callback(token, o, removed.binding);
}

void set_instance(qgd_object_ptr object, qgd_const_string_name_ptr class_name,
                  qgd_class_instance_ptr instance) {
  auto *o = static_cast<Object *>(object);
  const ClassInfo *cls = classdb::find(Name::at(class_name));
  // An unknown class and a native one are both refused, so set_extension only gets classes that an
  // extension registered.
  if (!cls || cls->native) {
    QJH_ERROR(cat("Class '", Name::at(class_name).view(), "' is not an extension class."),
              "object_set_instance", kFile);
    return;
  }
  o->set_extension(cls, instance);
}

qgd_bool get_class_name(qgd_const_object_ptr object, qgd_library_ptr library,
                        qgd_uninit_string_name_ptr r_name) {
  // On 0 the name slot is left unconstructed, so the caller must neither read nor destroy it.
  if (!object) return 0;
  const auto *o = static_cast<const Object *>(object);
  const ClassInfo *ext = o->extension_class();
  // A library sees its own class names only. For an object of class X registered by one library on
  // native class N, that library gets X, and any other library gets N.
  new (r_name) Name(ext && ext->library == library ? ext->name : o->native_class()->name);
  return 1;
}

qgd_object_ptr cast_to(qgd_const_object_ptr object, void *class_tag) {
  // A null tag is what classdb_get_class_tag gives for an unknown class, so a cast to such a class
  // fails here.
  if (!object || !class_tag) return nullptr;
  auto *o = const_cast<Object *>(static_cast<const Object *>(object));
  // The tag is used as a ClassInfo pointer without a check, so it must come from
  // classdb_get_class_tag. Success returns the same object pointer, with no reference added.
  return o->class_info()->derives_from(static_cast<const ClassInfo *>(class_tag)) ? o : nullptr;
}

qgd_object_ptr instance_from_id(qgd_object_id id) {
  return object_db::get(id);
}

qgd_object_id instance_id(qgd_const_object_ptr object) {
  return object ? static_cast<const Object *>(object)->id() : 0;
}

qgd_bool has_script_method(qgd_const_object_ptr object, qgd_const_string_name_ptr method) {
  return object && script_has_method(static_cast<const Object *>(object), Name::at(method)) ? 1 : 0;
}

void call_script_method(qgd_object_ptr object, qgd_const_string_name_ptr method,
                        const qgd_const_variant_ptr *args, qgd_int argc, qgd_uninit_variant_ptr r_return,
                        qgd_call_error *r_error) {
  Value ret;
  qgd_call_error error{QGD_CALL_OK, 0, 0};
  // A null object is not called; it is reported through the error value and the result stays nil.
  if (object) {
    // The argument array is passed on without converting it, which works only because each variant
    // pointer refers to a Value.
    object_call(static_cast<Object *>(object), Name::at(method), reinterpret_cast<const Value *const *>(args),
                argc, ret, error);
  } else {
    error = {QGD_CALL_ERROR_INSTANCE_IS_NULL, 0, 0};
  }
  // Constructed whether or not the call succeeded, because the caller owns the slot and will
  // destroy it. The error is optional and goes out last.
  new (r_return) Value(std::move(ret));
  if (r_error) *r_error = error;
}

qgd_object_ptr ref_get_object(qgd_const_ref_ptr ref) {
  // The Ref storage is read as one object pointer, the same layout ref_set_object writes. The
  // caller gets no reference of its own.
  return ref ? *static_cast<Object *const *>(ref) : nullptr;
}

// Ref storage holds one reference on its object, as the engine's Ref<T> does.
void ref_set_object(qgd_ref_ptr ref, qgd_object_ptr object) {
  if (!ref) return;
  Object *&slot = *static_cast<Object **>(ref);
  auto *next = static_cast<Object *>(object);
  // Setting the same object again must leave its count alone, as the storage already holds its one
  // reference.
  if (slot == next) return;
  Object *old = slot;
  // The new reference is taken before the old one is given up. If the old object held the last
  // reference to the new one, the other order could delete the new object before it is stored. If
  // init_ref fails, the storage ends up null.
  if (RefCounted *r = as_ref_counted(next); r && !r->init_ref()) next = nullptr;
  slot = next;
  // The slot already holds its new value here, so code run by the deletion does not find the old
  // pointer in it. An old object with a count of 2 drops to 1 and lives on; with a count of 1 it
  // is deleted.
  if (RefCounted *r = as_ref_counted(old); r && r->unreference()) delete_object(r);
}

}  // namespace

void add_object_procs(std::vector<ProcEntry> &out) {
  out.insert(
      out.end(),
      {
          {"object_destroy", proc<qgd_object_destroy_fn>(&object_destroy)},
          {"global_get_singleton", proc<qgd_global_get_singleton_fn>(&global_get_singleton)},
          {"object_get_instance_binding", proc<qgd_object_get_instance_binding_fn>(&get_instance_binding)},
          {"object_set_instance_binding", proc<qgd_object_set_instance_binding_fn>(&set_instance_binding)},
          {"object_free_instance_binding", proc<qgd_object_free_instance_binding_fn>(&free_instance_binding)},
          {"object_set_instance", proc<qgd_object_set_instance_fn>(&set_instance)},
          {"object_get_class_name", proc<qgd_object_get_class_name_fn>(&get_class_name)},
          {"object_cast_to", proc<qgd_object_cast_to_fn>(&cast_to)},
          {"object_get_instance_from_id", proc<qgd_object_get_instance_from_id_fn>(&instance_from_id)},
          {"object_get_instance_id", proc<qgd_object_get_instance_id_fn>(&instance_id)},
          {"object_has_script_method", proc<qgd_object_has_script_method_fn>(&has_script_method)},
          {"object_call_script_method", proc<qgd_object_call_script_method_fn>(&call_script_method)},
          {"ref_get_object", proc<qgd_ref_get_object_fn>(&ref_get_object)},
          {"ref_set_object", proc<qgd_ref_set_object_fn>(&ref_set_object)},
      });
}

}  // namespace qjhost::detail
