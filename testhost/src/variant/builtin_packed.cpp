// A few methods of the packed arrays the host supports.
#include "variant/builtins.h"
#include "variant/convert.h"
#include "variant/packed_store.h"
#include "variant/rep.h"

namespace qjhost::detail {

namespace {

PackedVal &self(BuiltinCall &c) {
  return PackedVal::at(&rep(c.self).u);
}

Value resize(BuiltinCall &c) {
  std::int64_t n = to_int(c.arg(0));
  // Must come before the cast, which would turn a negative size into a huge unsigned one.
  if (n < 0) return Value(31);
  // The PackedVal is told the value's type at each write, since one class serves all the packed
  // types registered below.
  self(c).writable(c.self.type()).resize(static_cast<std::size_t>(n));
  return Value(0);
}

Value push_back(BuiltinCall &c) {
  self(c).writable(c.self.type()).push_back(c.arg(0));
  return Value(true);
}

Value get(BuiltinCall &c) {
  std::int64_t i = to_int(c.arg(0));
  // Out-of-range reads give null without a message, and negative indexes do not count from the end
  // as they do in Array's methods.
  if (i < 0 || static_cast<std::size_t>(i) >= self(c).size()) return Value();
  return self(c).get(static_cast<std::size_t>(i));
}

Value set(BuiltinCall &c) {
  std::int64_t i = to_int(c.arg(0));
  // The range is tested before writable is called, so an out-of-range write leaves the array
  // untouched and prints nothing.
  if (i >= 0 && static_cast<std::size_t>(i) < self(c).size()) {
    self(c).writable(c.self.type()).set(static_cast<std::size_t>(i), c.arg(1));
  }
  return Value();
}

}  // namespace

void add_packed_methods(BuiltinTable &t) {
  // Relies on the packed types having consecutive enum values from byte array to string array. A
  // type outside that range gets none of these methods.
  for (int type = QGD_TYPE_PACKED_BYTE_ARRAY; type <= QGD_TYPE_PACKED_STRING_ARRAY; ++type) {
    const auto P = static_cast<Type>(type);
    t.add(P, "size", [](BuiltinCall &c) { return Value(static_cast<std::int64_t>(self(c).size())); });
    t.add(P, "is_empty", [](BuiltinCall &c) { return Value(self(c).size() == 0); });
    t.add(P, "resize", &resize, {QGD_TYPE_INT});
    t.add(P, "push_back", &push_back, {QGD_TYPE_NIL});
    t.add(P, "append", &push_back, {QGD_TYPE_NIL});
    t.add(P, "get", &get, {QGD_TYPE_INT});
    t.add(P, "set", &set, {QGD_TYPE_INT, QGD_TYPE_NIL});
    t.add(P, "clear", [](BuiltinCall &c) {
      // Assigns a fresh PackedVal to this value instead of shrinking the old contents through
      // writable.
      self(c) = PackedVal();
      return Value();
    });
    t.add(P, "duplicate", [](BuiltinCall &c) { return c.self; });
  }
}

}  // namespace qjhost::detail
