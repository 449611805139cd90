/*
 * Implements the script methods of Callable: calling now or later, binding arguments, and asking
 * about the target. call and callv run the target before they return, while call_deferred hands
 * copies of the arguments to the message queue. bind and bindv leave self alone and return a new
 * callable wrapped around it. get_bound_arguments follows those wrappers back inwards to collect
 * what was bound.
 */
#include "base/prints.h"
#include "base/text.h"
#include "callable/callable.h"
#include "object/calls.h"
#include "object/object_value.h"
#include "services/message_queue.h"
#include "variant/array_store.h"
#include "variant/builtins.h"
#include "variant/convert.h"
#include "variant/rep.h"

namespace qjhost::detail {

namespace {

const CallableVal &self(BuiltinCall &c) {
  return CallableVal::at(&rep(c.self).u);
}

Value call(BuiltinCall &c) {
  Value ret;
  // The caller's argument pointers are passed straight through, and a failure is written to
  // c.error, where the caller of this method finds it.
  self(c).call(c.args, c.argc, ret, c.error);
  return ret;
}

Value callv(BuiltinCall &c) {
  ArrayRef args = to_array(c.arg(0));
  std::vector<const Value *> pointers;
  // The call takes pointers to values, so these point at the array's elements in place.
  for (const Value &a : args.store().items) pointers.push_back(&a);
  Value ret;
  qgd_call_error ignored{QGD_CALL_OK, 0, 0};  // Callable.callv discards the call's error
  self(c).call(pointers.data(), static_cast<std::int64_t>(pointers.size()), ret, ignored);
  return ret;
}

Value call_deferred(BuiltinCall &c) {
  std::vector<Value> args;
  // The queued call may run after this one has returned, so it needs its own values instead of the
  // caller's pointers.
  for (std::int64_t i = 0; i < c.argc; ++i) args.push_back(c.arg(i));
  message_queue_push(self(c), std::move(args), true);
  return Value();
}

Value bind(BuiltinCall &c) {
  std::vector<Value> binds;
  for (std::int64_t i = 0; i < c.argc; ++i) binds.push_back(c.arg(i));
  return make_value(make_bound_callable(self(c), std::move(binds)));
}

Value bindv(BuiltinCall &c) {
  return make_value(make_bound_callable(self(c), to_array(c.arg(0)).store().items));
}

// Custom callables may lack a method name, and only those print the error. A callable that is
// neither standard nor custom gets the empty name without a message.
Value get_method(BuiltinCall &c) {
  const CallableVal &callable = self(c);
  if (callable.is_standard()) return make_value(callable.method_name());
  if (callable.is_custom() && callable.custom()->has_method()) return make_value(callable.custom()->method());
  if (callable.is_custom()) {
    QJH_ERROR(cat("Can't get method on CallableCustom \"", callable.text(), "\"."), "get_method",
              "core/variant/callable.cpp");
  }
  return make_value(Name());
}

Value bound_arguments(BuiltinCall &c) {
  std::vector<Value> binds;
  const CallableVal *base = &self(c);
  // Walks from the outermost binding inwards and stops at the first callable with no bound base. A
  // callable with nothing bound skips the loop and yields an empty array.
  while (base->custom() && base->custom()->bound_base()) {
    base->custom()->bound_arguments(binds);
    base = base->custom()->bound_base();
  }
  ArrayRef out;
  // The new array is untyped, so the list can be put in whole without the element check.
  out.store().items = std::move(binds);
  return make_value(std::move(out));
}

}  // namespace

void add_callable_methods(BuiltinTable &t) {
  constexpr Type C = QGD_TYPE_CALLABLE;
  t.add_vararg(C, "call", &call);
  t.add(C, "callv", &callv, {QGD_TYPE_ARRAY});
  t.add_vararg(C, "call_deferred", &call_deferred);
  t.add(C, "is_valid", [](BuiltinCall &c) { return Value(self(c).is_valid()); });
  t.add(C, "is_null", [](BuiltinCall &c) { return Value(self(c).is_null()); });
  t.add(C, "is_custom", [](BuiltinCall &c) { return Value(self(c).is_custom()); });
  t.add(C, "is_standard", [](BuiltinCall &c) { return Value(self(c).is_standard()); });
  t.add(C, "get_object", [](BuiltinCall &c) { return object_value(self(c).object()); });
  t.add(C, "get_object_id", [](BuiltinCall &c) { return Value(self(c).object_id()); });
  t.add(C, "get_method", &get_method);
  t.add_vararg(C, "bind", &bind);
  t.add(C, "bindv", &bindv, {QGD_TYPE_ARRAY});
  t.add(C, "get_bound_arguments", &bound_arguments);
  // Counts the list that get_bound_arguments builds, so the two agree.
  t.add(C, "get_bound_arguments_count",
        [](BuiltinCall &c) { return Value(static_cast<std::int64_t>(to_array(bound_arguments(c)).size())); });
  t.add(C, "hash", [](BuiltinCall &c) { return Value(static_cast<std::int64_t>(self(c).hash())); });
}

}  // namespace qjhost::detail
