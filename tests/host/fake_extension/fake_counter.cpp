// FakeCounter (RefCounted) and FakeChild (derived from it): methods on both call paths, a
// property, a signal, constants, an extension-declared virtual, reference callbacks, and custom
// callables.
#include "fake_register.h"

namespace fake {

namespace {

// Native state behind one engine object, of either FakeCounter or FakeChild. create allocates it
// and free_instance deletes it. class_name points at the literal named in
// register_counter_classes, so it is not freed.
struct Counter {
  qgd_object_ptr owner;
  const char *class_name;
  std::int64_t count = 0;
};

Counter *counter(qgd_class_instance_ptr instance) {
  return static_cast<Counter *>(instance);
}

// Records whether the object still resolves by id: it must not by the time bindings go.
void binding_free(void *, void *object, void *) {
  // The object pointer is still read for its id at this point; only the lookup from id back to
  // object is expected to fail, which logs binding_free:resolves=no.
  qgd_object_id id = api().object_get_instance_id(object);
  record(std::string("binding_free:resolves=") + (api().object_get_instance_from_id(id) ? "yes" : "no"));
  counters().binding_frees++;
}
qgd_bool binding_reference(void *, void *, qgd_bool) {
  counters().binding_reference_calls++;
  return 1;
}
// The first slot stays null because create hands over a ready binding pointer itself.
const qgd_binding_callbacks kBindingCallbacks{nullptr, &binding_free, &binding_reference};

// Serves both classes: class_userdata carries the name the Counter is attached under. The engine
// part is a RefCounted even for FakeChild, since an engine base is what gets constructed here and
// the extension class is laid over it.
qgd_object_ptr create(void *class_userdata, qgd_bool notify) {
  const char *cls = static_cast<const char *>(class_userdata);
  Name base("RefCounted"), own(cls);
  qgd_object_ptr object = api().classdb_construct_object2(base.ptr());
  auto *instance = new Counter{object, cls};
  api().object_set_instance(object, own.ptr(), instance);
  // The same Counter is both instance and binding. binding_free leaves it alone, so free_instance
  // is the one place that deletes it.
  api().object_set_instance_binding(object, library(), instance, &kBindingCallbacks);
  // Sent only once the instance is attached, because on_notification reads class_name from the
  // Counter.
  if (notify) callp(object, "notification", {Var(std::int64_t{QGD_NOTIFICATION_POSTINITIALIZE})});
  return object;
}

void free_instance(void *, qgd_class_instance_ptr instance) {
  Counter *c = counter(instance);
  qgd_object_id id = api().object_get_instance_id(c->owner);
  record(std::string("free_instance:resolves=") + (api().object_get_instance_from_id(id) ? "yes" : "no"));
  // Must come before the delete, as it reads the Counter. A FakeCounter that ended at 3 logs
  // free:FakeCounter:3, right after the resolves line.
  record(std::string("free:") + c->class_name + ":" + std::to_string(c->count));
  // This slot is shared with callable_free, so it holds the thread of whichever ran last.
  counters().last_free_thread = this_thread_hash();
  counters().instances_freed++;
  delete c;
}

void on_reference(qgd_class_instance_ptr) {
  counters().reference_calls++;
}
void on_unreference(qgd_class_instance_ptr) {
  counters().unreference_calls++;
}

void on_notification(qgd_class_instance_ptr instance, int32_t what, qgd_bool reversed) {
  record(std::string(counter(instance)->class_name) + ":notification:" + std::to_string(what) +
         (reversed ? ":reversed" : ""));
}

void to_string(qgd_class_instance_ptr instance, qgd_bool *r_valid, qgd_string_ptr out) {
  *r_valid = 1;
  // The prefix is fixed, so a FakeChild at 5 also reads FakeCounter(5).
  set_string(out, "FakeCounter(" + std::to_string(counter(instance)->count) + ")");
}

// get_count() const -> int
void get_count_call(void *, qgd_class_instance_ptr instance, const qgd_const_variant_ptr *, qgd_int argc,
                    qgd_variant_ptr r_return, qgd_call_error *error) {
  if (argc > 0) {
    *error = {QGD_CALL_ERROR_TOO_MANY_ARGUMENTS, 0, 0};
    return;
  }
  set_return(r_return, Var(counter(instance)->count));
}
// The typed path: no Variants, no argument count and no error to report. r_ret must point at a
// 64-bit integer.
void get_count_ptr(void *, qgd_class_instance_ptr instance, const qgd_const_type_ptr *, qgd_type_ptr r_ret) {
  *static_cast<std::int64_t *>(r_ret) = counter(instance)->count;
}

// Calls the script's override of the extension-declared virtual _on_count, when there is one.
void notify_script(Counter *c) {
  // Both add paths call this after the sum is stored, so the script sees the new count.
  Name method("_on_count");
  if (!api().object_has_script_method(c->owner, method.ptr())) return;
  callp(c->owner, "_on_count", {Var(c->count)});
}

// add(amount: int = 1) -> int
void add_call(void *, qgd_class_instance_ptr instance, const qgd_const_variant_ptr *args, qgd_int argc,
              qgd_variant_ptr r_return, qgd_call_error *error) {
  if (argc > 1) {
    *error = {QGD_CALL_ERROR_TOO_MANY_ARGUMENTS, 0, 1};
    return;
  }
  // The default is applied here as well as registered, so a call that arrives with no arguments
  // still adds 1.
  std::int64_t amount = 1;
  if (argc == 1) {
    Var a = Var::copy_of(args[0]);
    // Strict on type: anything but an int is refused, naming argument 0 and the expected type, and
    // the count stays as it was.
    if (a.type() != QGD_TYPE_INT) {
      *error = {QGD_CALL_ERROR_INVALID_ARGUMENT, 0, QGD_TYPE_INT};
      return;
    }
    amount = a.as_int();
  }
  Counter *c = counter(instance);
  c->count += amount;
  notify_script(c);
  // The count is read again after the script has run. From 5, add(3) shows the script 8 and
  // returns 8, but if _on_count calls set_count(0), add returns 0.
  set_return(r_return, Var(c->count));
}
// Same steps as add_call without its checks. args[0] is read unconditionally, so the caller has to
// fill in the default amount itself.
void add_ptr(void *, qgd_class_instance_ptr instance, const qgd_const_type_ptr *args, qgd_type_ptr r_ret) {
  Counter *c = counter(instance);
  c->count += *static_cast<const std::int64_t *>(args[0]);
  notify_script(c);
  *static_cast<std::int64_t *>(r_ret) = c->count;
}

// set_count(value: int)
void set_count_call(void *, qgd_class_instance_ptr instance, const qgd_const_variant_ptr *args, qgd_int argc,
                    qgd_variant_ptr, qgd_call_error *error) {
  if (argc != 1) {
    *error = {argc < 1 ? QGD_CALL_ERROR_TOO_FEW_ARGUMENTS : QGD_CALL_ERROR_TOO_MANY_ARGUMENTS, 0, 1};
    return;
  }
  // Unlike add, this does not go through notify_script, so assigning the count property does not
  // call _on_count.
  counter(instance)->count = Var::copy_of(args[0]).as_int();
}

// emit_changed() -> int: emits "changed" with the count through the engine.
void emit_changed_call(void *, qgd_class_instance_ptr instance, const qgd_const_variant_ptr *, qgd_int,
                       qgd_variant_ptr r_return, qgd_call_error *) {
  Counter *c = counter(instance);
  // Emitting by a method call on the owner takes the same route as a script's emit_signal. The
  // result is whatever that call returned.
  Var self = Var::object(c->owner);
  set_return(r_return, call(self, "emit_signal", {Var("changed"), Var(c->count)}));
}

// Custom callables: the sum of their int arguments.
struct CallableData {
  // Used in the log line of each call, as the callable's text and as the answer of callable_name.
  std::string name;
};

// A callable named "s" called with 1, 2 and 3 logs callable:s:6 and returns 6; without arguments
// the sum is 0.
void callable_call(void *userdata, const qgd_const_variant_ptr *args, qgd_int argc, qgd_variant_ptr r_return,
                   qgd_call_error *) {
  std::int64_t sum = 0;
  for (qgd_int i = 0; i < argc; ++i) sum += Var::copy_of(args[i]).as_int();
  record("callable:" + static_cast<CallableData *>(userdata)->name + ":" + std::to_string(sum));
  set_return(r_return, Var(sum));
}
// One configuration switch covers all the fake's callables. It is read on each query, so flipping
// it also affects callables that already exist.
qgd_bool callable_valid(void *) {
  return config().callables_valid.load() ? 1 : 0;
}
void callable_free(void *userdata) {
  counters().callables_freed++;
  counters().last_free_thread = this_thread_hash();
  delete static_cast<CallableData *>(userdata);
}
void callable_text(void *userdata, qgd_bool *r_valid, qgd_string_ptr out) {
  *r_valid = 1;
  set_string(out, static_cast<CallableData *>(userdata)->name);
}

// make_callable(name: String, object_id: int = 0) -> Callable
void make_callable_call(void *, qgd_class_instance_ptr, const qgd_const_variant_ptr *args, qgd_int argc,
                        qgd_variant_ptr r_return, qgd_call_error *error) {
  // Only the name is required, but the error reports 2, the full parameter count including the
  // optional object_id.
  if (argc < 1) {
    *error = {QGD_CALL_ERROR_TOO_FEW_ARGUMENTS, 0, 2};
    return;
  }
  qgd_callable_custom_info2 info{};
  // The callable takes ownership of this data; callable_free deletes it through free_func below.
  info.callable_userdata = new CallableData{Var::copy_of(args[0]).text()};
  // callable_name_call passes the same token to get the userdata back.
  info.token = library();
  info.object_id = argc > 1 ? static_cast<qgd_object_id>(Var::copy_of(args[1]).as_int()) : 0;
  info.call_func = &callable_call;
  info.is_valid_func = &callable_valid;
  info.free_func = &callable_free;
  info.to_string_func = &callable_text;
  // Raw memory for a Callable that the engine constructs in place, so no C++ destructor runs and
  // the function has to destroy it by hand at the end.
  alignas(8) unsigned char storage[QGD_CALLABLE_SIZE];
  api().callable_custom_create2(storage, &info);
  // r_return already holds a constructed Variant and the next call constructs over it, so the old
  // value has to go first. The Variant then has its own hold on the Callable, and the local one
  // can be destroyed.
  api().variant_destroy(r_return);
  api().from_type_ctor(QGD_TYPE_CALLABLE)(r_return, storage);
  api().ptr_destructor(QGD_TYPE_CALLABLE)(storage);
}

// callable_name(callable: Callable) -> String: finds the fake's userdata by token.
void callable_name_call(void *, qgd_class_instance_ptr, const qgd_const_variant_ptr *args, qgd_int,
                        qgd_variant_ptr r_return, qgd_call_error *) {
  alignas(8) unsigned char storage[QGD_CALLABLE_SIZE];
  api().to_type_ctor(QGD_TYPE_CALLABLE)(storage, const_cast<void *>(args[0]));
  auto *data = static_cast<CallableData *>(api().callable_custom_get_userdata(storage, library()));
  set_return(r_return, Var(data ? std::string_view(data->name) : std::string_view("<none>")));
  api().ptr_destructor(QGD_TYPE_CALLABLE)(storage);
}

// child_only() -> String (FakeChild)
void child_only_call(void *, qgd_class_instance_ptr, const qgd_const_variant_ptr *, qgd_int,
                     qgd_variant_ptr r_return, qgd_call_error *) {
  set_return(r_return, Var(std::string_view("child")));
}

// Both classes share every callback; only class_userdata differs, and create gets it back as the
// class name. The pointer is kept past this call, so class_name must be a literal or live as long.
qgd_class_creation_info4 creation(const char *class_name) {
  qgd_class_creation_info4 info{};
  info.is_exposed = 1;
  info.notification_func = &on_notification;
  info.to_string_func = &to_string;
  info.reference_func = &on_reference;
  info.unreference_func = &on_unreference;
  info.create_instance_func = &create;
  info.free_instance_func = &free_instance;
  info.class_userdata = const_cast<char *>(class_name);
  return info;
}

}  // namespace

// FakeCounter has to be added before FakeChild, which names it as parent, and each class before
// its own members.
void register_counter_classes() {
  const char *cls = "FakeCounter";
  add_class(cls, "RefCounted", creation(cls));
  const PropDef int_ret{QGD_TYPE_INT, ""};
  add_method(cls, {"get_count",
                   &get_count_call,
                   &get_count_ptr,
                   QGD_METHOD_FLAG_NORMAL | QGD_METHOD_FLAG_CONST,
                   int_ret,
                   {},
                   {}});
  add_method(cls, {"add",
                   &add_call,
                   &add_ptr,
                   QGD_METHOD_FLAG_NORMAL,
                   int_ret,
                   {{QGD_TYPE_INT, "amount"}},
                   {Var(std::int64_t{1})}});
  add_method(cls, {"set_count",
                   &set_count_call,
                   nullptr,
                   QGD_METHOD_FLAG_NORMAL,
                   std::nullopt,
                   {{QGD_TYPE_INT, "value"}},
                   {}});
  add_method(cls, {"emit_changed", &emit_changed_call, nullptr, QGD_METHOD_FLAG_NORMAL, int_ret, {}, {}});
  // Defaults belong to the last parameters: one value for two parameters covers object_id and
  // leaves name required.
  add_method(cls, {"make_callable",
                   &make_callable_call,
                   nullptr,
                   QGD_METHOD_FLAG_NORMAL,
                   PropDef{QGD_TYPE_CALLABLE, ""},
                   {{QGD_TYPE_STRING, "name"}, {QGD_TYPE_INT, "object_id"}},
                   {Var(std::int64_t{0})}});
  add_method(cls, {"callable_name",
                   &callable_name_call,
                   nullptr,
                   QGD_METHOD_FLAG_NORMAL,
                   PropDef{QGD_TYPE_STRING, ""},
                   {{QGD_TYPE_CALLABLE, "callable"}},
                   {}});
  add_virtual(cls, "_on_count", {{QGD_TYPE_INT, "value"}});
  // Comes after set_count and get_count are registered, since the property refers to them by name.
  add_property(cls, {QGD_TYPE_INT, "count"}, "set_count", "get_count");
  add_signal(cls, "changed", {{QGD_TYPE_INT, "value"}});
  add_constant(cls, "Mode", "MODE_A", 0);
  add_constant(cls, "Mode", "MODE_B", 1);
  // The last argument marks a bitfield, so the values are separate bits: both flags together give
  // 3.
  add_constant(cls, "Flags", "FLAG_X", 1, true);
  add_constant(cls, "Flags", "FLAG_Y", 2, true);

  const char *child = "FakeChild";
  add_class(child, "FakeCounter", creation(child));
  add_method(child, {"child_only",
                     &child_only_call,
                     nullptr,
                     QGD_METHOD_FLAG_NORMAL,
                     PropDef{QGD_TYPE_STRING, ""},
                     {},
                     {}});
}

}  // namespace fake
