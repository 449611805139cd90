/*
 * Implements the script methods of Dictionary on the store behind the call's self. Methods that
 * list or search values walk the entries in their stored order, while methods given a key go
 * through find and get_or_insert. Lookups with find do not add keys; get_or_add and merge are the
 * methods here that do.
 */
#include "variant/builtins.h"
#include "variant/compare.h"
#include "variant/convert.h"
#include "variant/dictionary_store.h"
#include "variant/rep.h"

namespace qjhost::detail {

namespace {

DictStore &store(BuiltinCall &c) {
  return DictRef::at(&rep(c.self).u).store();
}

// keys and values walk the same entries, so for an unchanged dictionary index i in both results
// belongs to the same entry.
Value keys(BuiltinCall &c) {
  ArrayRef out;
  for (const auto &e : store(c).entries) out.store().items.push_back(e.first);
  return make_value(std::move(out));
}

Value values(BuiltinCall &c) {
  ArrayRef out;
  for (const auto &e : store(c).entries) out.store().items.push_back(e.second);
  return make_value(std::move(out));
}

Value get(BuiltinCall &c) {
  const Value *v = store(c).find(c.arg(0));
  // A key stored with null returns that null, not the default, because find tells a missing key
  // from a null value.
  return v ? *v : c.arg(1);
}

Value get_or_add(BuiltinCall &c) {
  if (const Value *v = store(c).find(c.arg(0))) return *v;
  // get_or_insert returns a reference to the new slot; the assignment fills it and its result is
  // the value returned.
  return store(c).get_or_insert(c.arg(0)) = c.arg(1);
}

Value merge(BuiltinCall &c) {
  DictRef other = to_dictionary(c.arg(0));
  const bool overwrite = to_bool(c.arg(1));
  for (const auto &[key, value] : other.store().entries) {
    // Without overwrite, existing keys keep their values: {a: 1} merged with {a: 2, b: 3} gives
    // {a: 1, b: 3}, and with it {a: 2, b: 3}.
    if (overwrite || !store(c).find(key)) store(c).get_or_insert(key) = value;
  }
  return Value();
}

Value has_all(BuiltinCall &c) {
  // An empty list of keys gives true.
  for (const Value &k : to_array(c.arg(0)).store().items) {
    if (!store(c).find(k)) return Value(false);
  }
  return Value(true);
}

Value find_key(BuiltinCall &c) {
  for (const auto &[key, value] : store(c).entries) {
    // The first match in entry order wins. The null returned for no match looks the same as a
    // match whose key is null.
    if (keys_match(value, c.arg(0))) return key;
  }
  return Value();
}

}  // namespace

void add_dictionary_methods(BuiltinTable &t) {
  constexpr Type D = QGD_TYPE_DICTIONARY;
  t.add(D, "size", [](BuiltinCall &c) { return Value(static_cast<std::int64_t>(store(c).entries.size())); });
  t.add(D, "is_empty", [](BuiltinCall &c) { return Value(store(c).entries.empty()); });
  t.add(D, "has", [](BuiltinCall &c) { return Value(store(c).find(c.arg(0)) != nullptr); }, {QGD_TYPE_NIL});
  t.add(D, "has_all", &has_all, {QGD_TYPE_ARRAY});
  t.add(D, "keys", &keys);
  t.add(D, "values", &values);
  t.add(D, "get", &get, {QGD_TYPE_NIL, QGD_TYPE_NIL}, {Value()});
  t.add(D, "get_or_add", &get_or_add, {QGD_TYPE_NIL, QGD_TYPE_NIL}, {Value()});
  t.add(D, "erase", [](BuiltinCall &c) { return Value(store(c).erase(c.arg(0))); }, {QGD_TYPE_NIL});
  t.add(D, "clear", [](BuiltinCall &c) {
    store(c).clear();
    return Value();
  });
  // Shallow unless the script passes true.
  t.add(D, "duplicate",
        [](BuiltinCall &c) { return make_value(DictRef::at(&rep(c.self).u).duplicate(to_bool(c.arg(0)))); },
        {QGD_TYPE_BOOL}, {Value(false)});
  t.add(D, "merge", &merge, {QGD_TYPE_DICTIONARY, QGD_TYPE_BOOL}, {Value(false)});
  t.add(D, "find_key", &find_key, {QGD_TYPE_NIL});
  t.add(D, "hash", [](BuiltinCall &c) { return Value(static_cast<std::int64_t>(value_hash(c.self))); });
}

}  // namespace qjhost::detail
