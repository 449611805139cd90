// Engine: objects as a script sees them.
#include <gtest/gtest.h>

#include "base/prints.h"
#include "base/text.h"
#include "classdb/classdb.h"
#include "classdb/instantiate.h"
#include "harness/host_state.h"
#include "object/calls.h"
#include "object/object.h"
#include "object/object_db.h"
#include "object/object_value.h"
#include "object/properties.h"
#include "object/ptrcall.h"
#include "object/script_resource.h"
#include "signals/signals.h"
#include "variant/builtins.h"
#include "variant/convert.h"

namespace qjhost {

using namespace detail;

namespace {

// The pointers refer to the elements of args itself, so args must outlive the result and must not
// grow or shrink meanwhile.
std::vector<const Value *> pointers_to(const std::vector<Value> &args) {
  std::vector<const Value *> out;
  for (const Value &a : args) out.push_back(&a);
  return out;
}

}  // namespace

Value Engine::instantiate(std::string_view class_name) {
  // The qualifier is needed: a plain instantiate would find this member function first.
  return detail::instantiate(Name(class_name));
}

// Objects go through object_call, every other type through call_builtin. A failure is reported in
// result.error and does not fail the test; call_ok does that.
CallResult Engine::call(const Value &target, std::string_view method, std::vector<Value> args) {
  CallResult result;
  std::vector<const Value *> pointers = pointers_to(args);
  const auto argc = static_cast<std::int64_t>(pointers.size());
  if (target.type() == QGD_TYPE_OBJECT) {
    // An object-typed value can still hold no object, which gives INSTANCE_IS_NULL.
    if (Object *o = value_object(target)) {
      object_call(o, Name(method), pointers.data(), argc, result.value, result.error);
    } else {
      result.error = {QGD_CALL_ERROR_INSTANCE_IS_NULL, 0, 0};
    }
    return result;
  }
  Value self = target;  // shares the container store, as a script's variable would
  call_builtin(self, Name(method), pointers.data(), argc, result.value, result.error);
  return result;
}

Value Engine::call_ok(const Value &target, std::string_view method, std::vector<Value> args) {
  // Kept because args is moved into the call, while the failure text below needs the arguments
  // again.
  std::vector<Value> kept = args;
  CallResult result = call(target, method, std::move(args));
  if (!result.ok()) {
    std::vector<const Value *> pointers = pointers_to(kept);
    // Null when the target is a builtin value such as an Array; the error text is then made
    // without an object.
    Object *o = value_object(target);
    // Adds a failure but does not stop the test: the caller goes on with whatever result.value
    // holds.
    ADD_FAILURE() << "call failed: "
                  << call_error_text(o, Name(method), pointers.data(),
                                     static_cast<std::int64_t>(pointers.size()), result.error);
  }
  return result.value;
}

Value Engine::call_static(std::string_view class_name, std::string_view method, std::vector<Value> args) {
  // Calling m of class C with (1, 2) becomes ClassDB.class_call_static(C, m, 1, 2), so a static
  // call takes the same route as one from a script.
  args.insert(args.begin(), {Value::string_name(class_name), Value::string_name(method)});
  return call_ok(singleton("ClassDB"), "class_call_static", std::move(args));
}

namespace {

using PointerCall = void (*)(Object *, const ExtensionMethod &, const Value *const *, std::int64_t, Value &,
                             qgd_call_error &);

// Shared by ptrcall and validated_call, which differ in the function passed as how. It finds the
// method itself instead of going through object_call, so it works for extension methods alone.
CallResult pointer_call(const Value &target, std::string_view method, const std::vector<Value> &args,
                        PointerCall how) {
  CallResult result;
  Object *o = value_object(target);
  const ExtensionMethod *m = o ? classdb::find_extension_method(o->class_info(), Name(method)) : nullptr;
  // One branch for three cases: no object, no such extension method, and a method registered
  // without a pointer call. A native class's method also ends here with INVALID_METHOD.
  if (!m || !m->ptrcall) {
    QJH_ERROR(cat("No pointer call for '", o ? o->class_name().view() : "null", "::", method, "'."),
              "ptrcall", "core/extension/gdextension.cpp");
    result.error = {QGD_CALL_ERROR_INVALID_METHOD, 0, 0};
    return result;
  }
  std::vector<const Value *> pointers = pointers_to(args);
  // Held until the function returns, so it covers the call and the error text that reads the
  // object afterwards.
  CallLock lock(o);
  how(o, *m, pointers.data(), static_cast<std::int64_t>(pointers.size()), result.value, result.error);
  if (!result.ok()) {
    QJH_ERROR(cat("Pointer call of '", o->class_name().view(), "::", method, "' refused: ",
                  call_error_text(o, Name(method), pointers.data(),
                                  static_cast<std::int64_t>(pointers.size()), result.error)),
              "ptrcall", "core/extension/gdextension.cpp");
  }
  return result;
}

}  // namespace

CallResult Engine::ptrcall(const Value &target, std::string_view method, std::vector<Value> args) {
  return pointer_call(target, method, args, &ptrcall_extension_method);
}

CallResult Engine::validated_call(const Value &target, std::string_view method, std::vector<Value> args) {
  return pointer_call(target, method, args, &validated_call_extension_method);
}

// Counts the slots in the object's binding list, read under the object's mutex. A value without an
// object has 0.
std::size_t Engine::instance_binding_slots(const Value &object) const {
  Object *o = value_object(object);
  if (!o) return 0;
  std::lock_guard lock(o->mutex());
  return o->bindings.size();
}

Value Engine::get(const Value &object, std::string_view property) {
  Object *o = value_object(object);
  if (!o) return Value();
  bool valid = false;
  // valid is dropped, so the caller cannot tell a missing property from one whose value equals
  // what object_get returned.
  return object_get(o, Name(property), valid);
}

bool Engine::set(const Value &object, std::string_view property, const Value &value) {
  Object *o = value_object(object);
  // False both when there is no object and when object_set refuses the value.
  return o && object_set(o, Name(property), value);
}

void Engine::free(const Value &object) {
  Object *o = value_object(object);
  if (!o) {
    QJH_ERROR("Parameter \"obj\" is null.", "free", "core/object/object.cpp");
    return;
  }
  Value ignored;
  qgd_call_error error{QGD_CALL_OK, 0, 0};
  // Calls the object's free method as a script would, instead of deleting directly. The error is
  // ignored, so a refused free does not fail the test by itself.
  object_call(o, QJH_NAME("free"), nullptr, 0, ignored, error);
}

// Prints an error and returns nil for an unknown name; has_singleton asks the same question
// without printing.
Value Engine::singleton(std::string_view name) {
  Name n(name);
  if (!state_->singletons.has(n)) {
    QJH_ERROR(cat("Failed to retrieve non-existent singleton '", name, "'."), "get_singleton_object",
              "core/config/engine.cpp");
    return Value();
  }
  return object_value(state_->singletons.get(n));
}

bool Engine::has_singleton(std::string_view name) const {
  return state_->singletons.has(Name(name));
}

void Engine::attach_script(const Value &object, std::shared_ptr<const Script> script) {
  // A value without an object is ignored, and the script is not attached to anything.
  if (Object *o = value_object(object)) detail::attach_script(o, std::move(script));
}

Value Engine::callable(std::function<Value(const Call &)> fn, std::string_view name) {
  return make_value(make_host_callable(std::move(fn), std::string(name)));
}

Value Engine::method_callable(const Value &object, std::string_view method) {
  // Stores the object's id and the method name; neither the object nor the method is checked here.
  return make_value(CallableVal(object.object_id(), Name(method)));
}

std::int64_t Engine::connect(const Value &object, std::string_view signal, const Value &callable,
                             std::int64_t flags) {
  Object *o = value_object(object);
  if (!o) return 31;
  return signals::connect(o, Name(signal), to_callable(callable), static_cast<std::uint32_t>(flags));
}

Value Engine::object_by_id(ObjectId id) const {
  return object_db::get_value(id);
}

}  // namespace qjhost
