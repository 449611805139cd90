/*
 * Implements the script methods of Signal by finding the emitter and passing the work to the
 * signals functions. The value stores the emitter's id, not a pointer, so the object may be gone
 * and is looked up anew on each call that needs it. When it is gone, emit and connect return
 * INVALID_DATA, while the other methods that need it do nothing or give an empty answer.
 */
#include "base/errors.h"
#include "callable/callable.h"
#include "object/object.h"
#include "object/object_db.h"
#include "object/object_value.h"
#include "signals/signals.h"
#include "variant/builtins.h"
#include "variant/convert.h"
#include "variant/rep.h"

namespace qjhost::detail {

namespace {

const SignalVal &self(BuiltinCall &c) {
  return SignalVal::at(&rep(c.self).u);
}

// The emitter, held for the call (a strong reference for a RefCounted one).
Value emitter(BuiltinCall &c) {
  return object_db::get_value(self(c).object);
}

Value emit(BuiltinCall &c) {
  // Has to stay in scope until the end: a connected handler may drop the last other reference to a
  // RefCounted emitter while the signal is still being emitted.
  Value holder = emitter(c);
  Object *o = value_object(holder);
  if (!o) return Value(err::INVALID_DATA);
  return Value(signals::emit(o, self(c).name, c.args, c.argc));
}

Value connect(BuiltinCall &c) {
  Value holder = emitter(c);
  Object *o = value_object(holder);
  if (!o) return Value(err::INVALID_DATA);
  // Script integers have 64 bits; only the low 32 of the second argument are passed on.
  return Value(
      signals::connect(o, self(c).name, to_callable(c.arg(0)), static_cast<std::uint32_t>(to_int(c.arg(1)))));
}

Value disconnect(BuiltinCall &c) {
  Value holder = emitter(c);
  // With the emitter gone there is nothing to disconnect, and no error is given.
  if (Object *o = value_object(holder)) signals::disconnect(o, self(c).name, to_callable(c.arg(0)));
  return Value();
}

Value is_connected(BuiltinCall &c) {
  Value holder = emitter(c);
  Object *o = value_object(holder);
  return Value(o && signals::is_connected(o, self(c).name, to_callable(c.arg(0))));
}

Value connections(BuiltinCall &c) {
  Value holder = emitter(c);
  Object *o = value_object(holder);
  // A missing emitter gives an empty array, so scripts can loop over the result without a null
  // check.
  return o ? signals::connection_list(o, self(c).name) : Value::array();
}

Value has_connections(BuiltinCall &c) {
  Value holder = emitter(c);
  Object *o = value_object(holder);
  return Value(o && signals::has_connections(o, self(c).name));
}

}  // namespace

void add_signal_methods(BuiltinTable &t) {
  constexpr Type S = QGD_TYPE_SIGNAL;
  t.add_vararg(S, "emit", &emit);
  t.add(S, "connect", &connect, {QGD_TYPE_CALLABLE, QGD_TYPE_INT}, {Value(0)});
  t.add(S, "disconnect", &disconnect, {QGD_TYPE_CALLABLE});
  t.add(S, "is_connected", &is_connected, {QGD_TYPE_CALLABLE});
  t.add(S, "get_connections", &connections);
  t.add(S, "has_connections", &has_connections);
  t.add(S, "get_name", [](BuiltinCall &c) { return make_value(self(c).name); });
  t.add(S, "get_object", [](BuiltinCall &c) { return object_value(object_db::get(self(c).object)); });
  // Returns the stored id without a lookup, so it still answers after the emitter is freed, as
  // get_name does.
  t.add(S, "get_object_id", [](BuiltinCall &c) { return Value(self(c).object); });
  // Null means no id and no name. A signal whose emitter was freed keeps its id and so is not
  // null.
  t.add(S, "is_null", [](BuiltinCall &c) { return Value(self(c).object == 0 && self(c).name.empty()); });
}

}  // namespace qjhost::detail
