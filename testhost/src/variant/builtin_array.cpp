/*
 * Implements the script methods of Array and registers them by name. Methods work on the store
 * behind the call's self, which copies of the array share, so a change shows through every holder.
 * Elements that are pushed, inserted or appended go through the typed-array check first and are
 * dropped if refused. Searches compare with keys_match, and the removing methods take elements out
 * of the vector before letting go of them.
 */
#include "base/prints.h"
#include "base/text.h"
#include "variant/array_store.h"
#include "variant/builtins.h"
#include "variant/compare.h"
#include "variant/convert.h"
#include "variant/rep.h"

namespace qjhost::detail {

namespace {

constexpr const char *kFile = "core/variant/array.cpp";

// Refers to the handle inside the self value, not to a copy of it.
ArrayRef &ref(BuiltinCall &c) {
  return ArrayRef::at(&rep(c.self).u);
}
std::vector<Value> &items(BuiltinCall &c) {
  return ref(c).store().items;
}

Value push_back(BuiltinCall &c) {
  // The result of the check is not passed on: a script gets null either way and learns of a
  // refusal only from the printed message.
  ref(c).push_back(c.arg(0), "push_back");
  return Value();
}

Value push_front(BuiltinCall &c) {
  // Needs its own copy, because the check may convert the value, for example int to float.
  Value v = c.arg(0);
  if (validate_element(ref(c).store(), v, "push_front")) items(c).insert(items(c).begin(), std::move(v));
  return Value();
}

Value append_array(BuiltinCall &c) {
  for (const Value &v : to_array(c.arg(0)).store().items) {
    // Stops at the first refused element and keeps those already added: appending [1, "a", 2] to a
    // typed int array adds only the 1.
    if (!ref(c).push_back(v, "append_array")) break;
  }
  return Value();
}

Value resize(BuiltinCall &c) {
  const std::int64_t size = to_int(c.arg(0));
  if (size < 0) return Value(31);
  const ArrayStore &s = ref(c).store();
  // New slots must fit the element type, so typed arrays grow with that type's default. Untyped
  // arrays and object arrays grow with null.
  Value fill = s.is_typed() && s.typed != QGD_TYPE_OBJECT ? default_value(s.typed) : Value();
  items(c).resize(static_cast<std::size_t>(size), fill);
  return Value(0);
}

std::int64_t find_from(BuiltinCall &c, const Value &what, std::int64_t from) {
  const auto &v = items(c);
  const auto size = static_cast<std::int64_t>(v.size());
  // A negative start counts from the end: with 5 elements, -1 starts at 4. One that is still
  // negative, such as -9 giving -4, is raised to 0 by the loop.
  if (from < 0) from += size;
  for (std::int64_t i = std::max<std::int64_t>(from, 0); i < size; ++i) {
    if (keys_match(v[static_cast<std::size_t>(i)], what)) return i;
  }
  return -1;
}

Value erase(BuiltinCall &c) {
  std::int64_t i = find_from(c, c.arg(0), 0);
  if (i >= 0) {
    // Moved out first so that the element is released at the end of the block, after the vector
    // has closed the gap. Releasing a value may run other code, which must not find the vector in
    // the middle of an erase.
    Value removed = std::move(items(c)[static_cast<std::size_t>(i)]);
    items(c).erase(items(c).begin() + i);
  }
  return Value();
}

Value remove_at(BuiltinCall &c) {
  std::int64_t i = to_int(c.arg(0));
  const auto size = static_cast<std::int64_t>(items(c).size());
  // The message below shows the index after this step: -4 on 3 elements is reported as -1.
  if (i < 0) i += size;
  if (i < 0 || i >= size) {
    QJH_ERROR(cat("Index p_index = ", i, " is out of bounds (size() = ", size, ")."), "remove_at", kFile);
    return Value();
  }
  Value removed = std::move(items(c)[static_cast<std::size_t>(i)]);
  items(c).erase(items(c).begin() + i);
  return Value();
}

Value insert(BuiltinCall &c) {
  std::int64_t i = to_int(c.arg(0));
  const auto size = static_cast<std::int64_t>(items(c).size());
  if (i < 0) i += size;
  // i equal to size is allowed and appends. A negative index inserts before the element it names:
  // -1 on 3 elements becomes 2, just before the last.
  if (i < 0 || i > size) {
    QJH_ERROR(cat("Index p_pos = ", i, " is out of bounds (size() + 1 = ", size + 1, ")."), "insert", kFile);
    return Value(31);
  }
  Value v = c.arg(1);
  if (!validate_element(ref(c).store(), v, "insert")) return Value(31);
  items(c).insert(items(c).begin() + i, std::move(v));
  return Value(0);
}

Value count(BuiltinCall &c) {
  std::int64_t n = 0;
  for (const Value &v : items(c)) n += keys_match(v, c.arg(0)) ? 1 : 0;
  return Value(n);
}

Value front(BuiltinCall &c) {
  // front and back print an error on an empty array, while pop_front and pop_back quietly return
  // null.
  if (items(c).empty()) {
    QJH_ERROR("Can't take value from empty array.", "front", kFile);
    return Value();
  }
  return items(c).front();
}

Value back(BuiltinCall &c) {
  if (items(c).empty()) {
    QJH_ERROR("Can't take value from empty array.", "back", kFile);
    return Value();
  }
  return items(c).back();
}

Value pop_front(BuiltinCall &c) {
  if (items(c).empty()) return Value();
  Value v = std::move(items(c).front());
  items(c).erase(items(c).begin());
  return v;
}

Value pop_back(BuiltinCall &c) {
  if (items(c).empty()) return Value();
  Value v = std::move(items(c).back());
  items(c).pop_back();
  return v;
}

}  // namespace

void add_array_methods(BuiltinTable &t) {
  constexpr Type A = QGD_TYPE_ARRAY;
  constexpr Type N = QGD_TYPE_NIL;
  t.add(A, "size", [](BuiltinCall &c) { return Value(static_cast<std::int64_t>(items(c).size())); });
  t.add(A, "is_empty", [](BuiltinCall &c) { return Value(items(c).empty()); });
  // append shares push_back's function, so a refusal is reported under the name push_back for
  // both.
  t.add(A, "append", &push_back, {N});
  t.add(A, "push_back", &push_back, {N});
  t.add(A, "push_front", &push_front, {N});
  t.add(A, "append_array", &append_array, {QGD_TYPE_ARRAY});
  t.add(A, "clear", [](BuiltinCall &c) {
    // The array is already empty when `old` releases the elements on return, so code run by a
    // release sees the cleared array.
    std::vector<Value> old;
    old.swap(items(c));
    return Value();
  });
  t.add(A, "resize", &resize, {QGD_TYPE_INT});
  t.add(A, "has", [](BuiltinCall &c) { return Value(find_from(c, c.arg(0), 0) >= 0); }, {N});
  t.add(A, "find", [](BuiltinCall &c) { return Value(find_from(c, c.arg(0), to_int(c.arg(1)))); },
        {N, QGD_TYPE_INT}, {Value(0)});
  t.add(A, "count", &count, {N});
  t.add(A, "erase", &erase, {N});
  t.add(A, "remove_at", &remove_at, {QGD_TYPE_INT});
  t.add(A, "insert", &insert, {QGD_TYPE_INT, N});
  t.add(A, "duplicate", [](BuiltinCall &c) { return make_value(ref(c).duplicate(to_bool(c.arg(0)))); },
        {QGD_TYPE_BOOL}, {Value(false)});
  t.add(A, "is_typed", [](BuiltinCall &c) { return Value(ref(c).store().is_typed()); });
  t.add(A, "get_typed_builtin",
        [](BuiltinCall &c) { return Value(static_cast<std::int64_t>(ref(c).store().typed)); });
  t.add(A, "get_typed_class_name", [](BuiltinCall &c) { return make_value(ref(c).store().class_name); });
  t.add(A, "get_typed_script", [](BuiltinCall &c) { return ref(c).store().script; });
  t.add(A, "front", &front);
  t.add(A, "back", &back);
  t.add(A, "pop_front", &pop_front);
  t.add(A, "pop_back", &pop_back);
  t.add(A, "hash", [](BuiltinCall &c) { return Value(static_cast<std::int64_t>(value_hash(c.self))); });
}

}  // namespace qjhost::detail
