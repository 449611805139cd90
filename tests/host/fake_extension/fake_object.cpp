// FakeObject (a plain Object: freeing, argument checks, set/get callbacks, the event log for
// tests that load the fake as a library) and FakeAbstract (cannot be instantiated).
#include "fake_register.h"

namespace fake {

namespace {

// create allocates this and free_instance deletes it, which also destroys the Variant held in
// dynamic.
struct ObjectData {
  qgd_object_ptr owner;
  Var dynamic;  // the "dynamic" property, kept by the set/get callbacks
};

ObjectData *data(qgd_class_instance_ptr instance) {
  return static_cast<ObjectData *>(instance);
}

qgd_object_ptr create(void *, qgd_bool notify) {
  // The class name is fixed here, so class_userdata is ignored and its registration leaves it
  // null.
  Name base("Object"), own("FakeObject");
  qgd_object_ptr object = api().classdb_construct_object2(base.ptr());
  api().object_set_instance(object, own.ptr(), new ObjectData{object, Var()});
  if (notify) callp(object, "notification", {Var(std::int64_t{QGD_NOTIFICATION_POSTINITIALIZE})});
  return object;
}

void free_instance(void *, qgd_class_instance_ptr instance) {
  record("free:FakeObject");
  counters().instances_freed++;
  delete data(instance);
}

void on_notification(qgd_class_instance_ptr, int32_t what, qgd_bool reversed) {
  record("FakeObject:notification:" + std::to_string(what) + (reversed ? ":reversed" : ""));
}

qgd_bool set_func(qgd_class_instance_ptr instance, qgd_const_string_name_ptr name,
                  qgd_const_variant_ptr value) {
  // Returning 0 reports the property as not handled here; names other than "dynamic" leave the
  // stored value alone.
  if (name_text(name) != "dynamic") return 0;
  data(instance)->dynamic = Var::copy_of(value);
  return 1;
}

qgd_bool get_func(qgd_class_instance_ptr instance, qgd_const_string_name_ptr name, qgd_variant_ptr r_ret) {
  if (name_text(name) != "dynamic") return 0;
  // Copies the Variant into the result. Before the first set this is a default Var.
  set_return(r_ret, data(instance)->dynamic);
  return 1;
}

// free_self() -> int: the call error of freeing itself from inside one of its own calls.
void free_self_call(void *, qgd_class_instance_ptr instance, const qgd_const_variant_ptr *, qgd_int,
                    qgd_variant_ptr r_return, qgd_call_error *) {
  Var self = Var::object(data(instance)->owner);
  // A separate error catches the outcome of the inner call, so free_self itself succeeds and
  // returns the inner code as its int.
  qgd_call_error error{};
  // The instance is not read after this call, so the result does not depend on the object having
  // survived it.
  call(self, "free", {}, &error);
  set_return(r_return, Var(static_cast<std::int64_t>(error.error)));
}

// sum(a: int, b: int = 10) -> int, checking counts as a binding's thunk does.
void sum_call(void *, qgd_class_instance_ptr, const qgd_const_variant_ptr *args, qgd_int argc,
              qgd_variant_ptr r_return, qgd_call_error *error) {
  // Both count errors report 2, the full parameter count, although b may be left out.
  if (argc > 2) {
    *error = {QGD_CALL_ERROR_TOO_MANY_ARGUMENTS, 0, 2};
    return;
  }
  if (argc < 1) {
    *error = {QGD_CALL_ERROR_TOO_FEW_ARGUMENTS, 0, 2};
    return;
  }
  // sum(5) gives 15 through the default, sum(5, 2) gives 7.
  std::int64_t b = argc > 1 ? Var::copy_of(args[1]).as_int() : 10;
  set_return(r_return, Var(Var::copy_of(args[0]).as_int() + b));
}
// Reads both arguments without a count, so on this path the caller has to supply the 10 for b.
void sum_ptr(void *, qgd_class_instance_ptr, const qgd_const_type_ptr *args, qgd_type_ptr r_ret) {
  *static_cast<std::int64_t *>(r_ret) =
      *static_cast<const std::int64_t *>(args[0]) + *static_cast<const std::int64_t *>(args[1]);
}

// events() -> Array of the fake's log lines.
void events_call(void *, qgd_class_instance_ptr, const qgd_const_variant_ptr *, qgd_int,
                 qgd_variant_ptr r_return, qgd_call_error *) {
  // Raw memory for an Array constructed in place; it is destroyed by hand once the Variant has its
  // own hold on it.
  alignas(8) unsigned char storage[QGD_ARRAY_SIZE];
  api().ptr_constructor(QGD_TYPE_ARRAY, 0)(storage, nullptr);
  Var array;
  // Var is already constructed, and the conversion constructs over it, so its first value is
  // destroyed before that. Var's own destructor later releases the Array.
  api().variant_destroy(array.ptr());
  api().from_type_ctor(QGD_TYPE_ARRAY)(array.ptr(), storage);
  api().ptr_destructor(QGD_TYPE_ARRAY)(storage);
  // An Array is shared by reference, so push_back on the Variant fills the Array that is returned.
  // Lines keep their log order.
  for (const std::string &line : events()) call(array, "push_back", {Var(std::string_view(line))});
  set_return(r_return, array);
}

// Stands in as FakeAbstract's create callback; a null object means that no instance was made.
qgd_object_ptr no_create(void *, qgd_bool) {
  return nullptr;
}

}  // namespace

void register_object_classes() {
  qgd_class_creation_info4 info{};
  info.is_exposed = 1;
  info.set_func = &set_func;
  info.get_func = &get_func;
  info.notification_func = &on_notification;
  info.create_instance_func = &create;
  info.free_instance_func = &free_instance;
  add_class("FakeObject", "Object", info);
  add_method(
      "FakeObject",
      {"free_self", &free_self_call, nullptr, QGD_METHOD_FLAG_NORMAL, PropDef{QGD_TYPE_INT, ""}, {}, {}});
  // The single default belongs to the last parameter, b, and repeats the 10 that sum_call applies.
  add_method("FakeObject", {"sum",
                            &sum_call,
                            &sum_ptr,
                            QGD_METHOD_FLAG_NORMAL,
                            PropDef{QGD_TYPE_INT, ""},
                            {{QGD_TYPE_INT, "a"}, {QGD_TYPE_INT, "b"}},
                            {Var(std::int64_t{10})}});
  add_method("FakeObject",
             {"events", &events_call, nullptr, QGD_METHOD_FLAG_NORMAL, PropDef{QGD_TYPE_ARRAY, ""}, {}, {}});

  // Shares free_instance with FakeObject, but no_create never produces an instance to free.
  qgd_class_creation_info4 abstract{};
  abstract.is_abstract = 1;
  abstract.is_exposed = 1;
  abstract.create_instance_func = &no_create;
  abstract.free_instance_func = &free_instance;
  add_class("FakeAbstract", "Object", abstract);
}

}  // namespace fake
