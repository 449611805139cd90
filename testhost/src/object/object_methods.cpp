// The native methods of Object that scripts and extensions call by name.
#include "base/errors.h"
#include "base/prints.h"
#include "base/text.h"
#include "classdb/classdb.h"
#include "classdb/native_builder.h"
#include "classdb/natives.h"
#include "object/calls.h"
#include "object/object.h"
#include "object/object_value.h"
#include "object/properties.h"
#include "services/message_queue.h"
#include "signals/signals.h"
#include "variant/array_store.h"
#include "variant/convert.h"

namespace qjhost::detail {

namespace {

Object *construct_object();

// The first argument of a vararg method must name a method or signal.
bool take_name(NativeCall &c, Name &out) {
  // argc counts the name itself, so an empty call is refused with 1 as the expected minimum.
  if (c.argc < 1) {
    c.error = {QGD_CALL_ERROR_TOO_FEW_ARGUMENTS, 0, 1};
    return false;
  }
  // Other types are not converted: a number given as the name is refused as argument 0 instead of
  // being turned into text.
  const Type t = c.arg(0).type();
  if (t != QGD_TYPE_STRING_NAME && t != QGD_TYPE_STRING) {
    c.error = {QGD_CALL_ERROR_INVALID_ARGUMENT, 0, QGD_TYPE_STRING_NAME};
    return false;
  }
  out = to_name(c.arg(0));
  return true;
}

// Forwards to object_call() with the name stripped: call("f", 7) arrives with argc 2 and goes on
// with argc 1 and args pointing at the 7. The inner error is written straight into c.error, so a
// failed inner call is a failure of this one, with argument indexes counted from the first
// argument after the name.
Value call(NativeCall &c) {
  Name method;
  if (!take_name(c, method)) return Value();
  Value ret;
  object_call(&c.self, method, c.args + 1, c.argc - 1, ret, c.error);
  return ret;
}

// Unlike in call(), a failed inner call is only printed and c.error stays as it was, so the caller
// gets ret and no call error.
Value callv(NativeCall &c) {
  // pointers will refer to elements inside this array's store, so args has to stay in scope until
  // the call and the error text are done.
  ArrayRef args = to_array(c.arg(1));
  std::vector<const Value *> pointers;
  for (const Value &a : args.store().items) pointers.push_back(&a);
  Value ret;
  qgd_call_error error{QGD_CALL_OK, 0, 0};
  Name method = to_name(c.arg(0));
  object_call(&c.self, method, pointers.data(), static_cast<std::int64_t>(pointers.size()), ret, error);
  if (error.error != QGD_CALL_OK) {
    QJH_ERROR(cat("Error calling method from 'callv': ",
                  call_error_text(&c.self, method, pointers.data(),
                                  static_cast<std::int64_t>(pointers.size()), error),
                  "."),
              "callv", "core/object/object.cpp");
  }
  return ret;
}

// Queues the call and returns nil at once; only the name argument is checked here, not whether the
// method exists or accepts these arguments.
Value call_deferred(NativeCall &c) {
  Name method;
  if (!take_name(c, method)) return Value();
  std::vector<Value> args;
  // Copied, since c.args points at the caller's values and the queued call may run after they are
  // gone. Starting at 1 leaves out the name.
  for (std::int64_t i = 1; i < c.argc; ++i) args.push_back(c.arg(i));
  message_queue_push(CallableVal(c.self.id(), method), std::move(args), true);
  return Value();
}

Value emit_signal(NativeCall &c) {
  Name signal;
  if (!take_name(c, signal)) return Value();
  return Value(signals::emit(&c.self, signal, c.args + 1, c.argc - 1));
}

// With two arguments given, c.arg(2) relies on the default of 0 registered for flags.
Value connect(NativeCall &c) {
  return Value(signals::connect(&c.self, to_name(c.arg(0)), to_callable(c.arg(1)),
                                static_cast<std::uint32_t>(to_int(c.arg(2)))));
}

Value disconnect(NativeCall &c) {
  signals::disconnect(&c.self, to_name(c.arg(0)), to_callable(c.arg(1)));
  return Value();
}

Value is_connected(NativeCall &c) {
  return Value(signals::is_connected(&c.self, to_name(c.arg(0)), to_callable(c.arg(1))));
}

// The success flag of object_set() is dropped, so setting an unknown property passes without a
// call error.
Value set(NativeCall &c) {
  object_set(&c.self, to_name(c.arg(0)), c.arg(1));
  return Value();
}

// An unknown property reads as nil, just like one whose value is nil, because valid is not passed
// on.
Value get(NativeCall &c) {
  bool valid = false;
  return object_get(&c.self, to_name(c.arg(0)), valid);
}

Value notification(NativeCall &c) {
  notify(&c.self, static_cast<int>(to_int(c.arg(0))), to_bool(c.arg(1)));
  return Value();
}

Value add_user_signal(NativeCall &c) {
  signals::add_user_signal(&c.self, to_name(c.arg(0)));
  return Value();
}

Value has_user_signal(NativeCall &c) {
  // Converted before locking, so that only the search runs under the mutex that guards
  // user_signals.
  Name signal = to_name(c.arg(0));
  std::lock_guard lock(c.self.mutex());
  return Value(std::find(c.self.user_signals.begin(), c.self.user_signals.end(), signal) !=
               c.self.user_signals.end());
}

Value is_class(NativeCall &c) {
  // A name ClassDB does not know gives false, not an error. The test starts from the extension
  // class when there is one.
  const ClassInfo *want = classdb::find(to_name(c.arg(0)));
  return Value(want != nullptr && c.self.class_info()->derives_from(want));
}

Object *construct_object() {
  // The Object class has to be registered by now: the constructor reads ref_counted from it.
  return new Object(classdb::find(Name("Object")));
}

}  // namespace

// Binds the handlers above to the names scripts use. The vararg entries (call, call_deferred,
// emit_signal) check their own first argument through take_name(); the other handlers read
// c.arg(i) directly and lean on the parameters and defaults declared here, so a declaration and
// its handler must change together.
void define_object_class() {
  ClassInfo &cls = classdb::define_native("Object", "", &construct_object, false);
  NativeClassBuilder(cls)
      .method(
          "get_class", [](NativeCall &c) { return Value(c.self.class_name().view()); }, {}, QGD_TYPE_STRING)
      .is_const()
      .method("is_class", &is_class, {{"class", QGD_TYPE_STRING}}, QGD_TYPE_BOOL)
      .is_const()
      .method(
          "get_instance_id", [](NativeCall &c) { return Value(c.self.id()); }, {}, Ret::object_id())
      .is_const()
      .method(
          "has_method", [](NativeCall &c) { return Value(object_has_method(&c.self, to_name(c.arg(0)))); },
          {{"method", QGD_TYPE_STRING_NAME}}, QGD_TYPE_BOOL)
      .is_const()
      .vararg("call", &call, {{"method", QGD_TYPE_STRING_NAME}}, Ret::variant())
      .method("callv", &callv, {{"method", QGD_TYPE_STRING_NAME}, {"arg_array", QGD_TYPE_ARRAY}},
              Ret::variant())
      .vararg("call_deferred", &call_deferred, {{"method", QGD_TYPE_STRING_NAME}}, Ret::variant())
      .method("connect", &connect,
              {{"signal", QGD_TYPE_STRING_NAME}, {"callable", QGD_TYPE_CALLABLE}, {"flags", QGD_TYPE_INT}},
              Ret::enumeration("Error"), {Value(0)})
      .method("disconnect", &disconnect, {{"signal", QGD_TYPE_STRING_NAME}, {"callable", QGD_TYPE_CALLABLE}})
      .method("is_connected", &is_connected,
              {{"signal", QGD_TYPE_STRING_NAME}, {"callable", QGD_TYPE_CALLABLE}}, QGD_TYPE_BOOL)
      .is_const()
      .vararg("emit_signal", &emit_signal, {{"signal", QGD_TYPE_STRING_NAME}}, Ret::enumeration("Error"))
      .method(
          "get_signal_connection_list",
          [](NativeCall &c) { return signals::connection_list(&c.self, to_name(c.arg(0))); },
          {{"signal", QGD_TYPE_STRING_NAME}}, Ret::array_of("Dictionary"))
      .is_const()
      .method(
          "has_signal", [](NativeCall &c) { return Value(signals::has_signal(&c.self, to_name(c.arg(0)))); },
          {{"signal", QGD_TYPE_STRING_NAME}}, QGD_TYPE_BOOL)
      .is_const()
      .method(
          "has_connections",
          [](NativeCall &c) { return Value(signals::has_connections(&c.self, to_name(c.arg(0)))); },
          {{"signal", QGD_TYPE_STRING_NAME}}, QGD_TYPE_BOOL)
      .is_const()
      .method("add_user_signal", &add_user_signal,
              {{"signal", QGD_TYPE_STRING}, {"arguments", QGD_TYPE_ARRAY}}, QGD_TYPE_NIL, {Value::array()})
      .method("has_user_signal", &has_user_signal, {{"signal", QGD_TYPE_STRING_NAME}}, QGD_TYPE_BOOL)
      .is_const()
      .method(
          "get_script", [](NativeCall &c) { return c.self.script_object(); }, {}, Ret::variant())
      .is_const()
      .method("notification", &notification, {{"what", QGD_TYPE_INT}, {"reversed", QGD_TYPE_BOOL}},
              QGD_TYPE_NIL, {Value(false)})
      .method("set", &set, {{"property", QGD_TYPE_STRING_NAME}, {"value"}})
      .method("get", &get, {{"property", QGD_TYPE_STRING_NAME}}, Ret::variant())
      .is_const()
      .method(
          "to_string", [](NativeCall &c) { return Value(object_text(&c.self)); }, {}, QGD_TYPE_STRING)
      .method("set_block_signals",
              [](NativeCall &c) {
                c.self.blocking_signals.store(to_bool(c.arg(0)));
                return Value();
              },
              {{"enable", QGD_TYPE_BOOL}})
      .method(
          "is_blocking_signals", [](NativeCall &c) { return Value(c.self.blocking_signals.load()); }, {},
          QGD_TYPE_BOOL)
      .is_const()
      .method(
          "is_queued_for_deletion", [](NativeCall &c) { return Value(c.self.queued_for_deletion.load()); },
          {}, QGD_TYPE_BOOL)
      .is_const()
      .method("cancel_free",
              [](NativeCall &c) {
                // Takes effect only during PREDELETE: delete_object() sets the flag to true just
                // before the notification and reads it right after.
                c.self.predelete_ok = false;
                return Value();
              })
      .signal("script_changed")
      .signal("property_list_changed");
}

}  // namespace qjhost::detail
