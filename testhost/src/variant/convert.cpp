/*
 * Answers whether one Variant type may become another, and carries out the conversion. The two
 * halves are independent: can_convert_strict and can_convert look at type ids alone, while convert
 * never asks them and falls back to a neutral value where nothing fits. convert picks a branch by
 * target type, calls the to_ reader that switches on the source's type and reads its payload
 * through rep(), and wraps the result again with make_value or make_packed. Arrays and
 * dictionaries that already have the right type come back as handles on the same store, so a write
 * through the result shows in the source.
 */
#include "variant/convert.h"

#include <cstdlib>
#include <limits>

#include "object/object_value.h"
#include "variant/packed_store.h"
#include "variant/payload.h"
#include "variant/rep.h"
#include "variant/stringify.h"

namespace qjhost::detail {

// The table is indexed by the type id, so its order must follow the enum exactly. An id outside
// the range gives an empty text rather than null, so the result can be printed without a check.
const char *type_name(Type type) {
  static const char *const names[QGD_TYPE_MAX] = {"Nil",
                                                  "bool",
                                                  "int",
                                                  "float",
                                                  "String",
                                                  "Vector2",
                                                  "Vector2i",
                                                  "Rect2",
                                                  "Rect2i",
                                                  "Vector3",
                                                  "Vector3i",
                                                  "Transform2D",
                                                  "Vector4",
                                                  "Vector4i",
                                                  "Plane",
                                                  "Quaternion",
                                                  "AABB",
                                                  "Basis",
                                                  "Transform3D",
                                                  "Projection",
                                                  "Color",
                                                  "StringName",
                                                  "NodePath",
                                                  "RID",
                                                  "Object",
                                                  "Callable",
                                                  "Signal",
                                                  "Dictionary",
                                                  "Array",
                                                  "PackedByteArray",
                                                  "PackedInt32Array",
                                                  "PackedInt64Array",
                                                  "PackedFloat32Array",
                                                  "PackedFloat64Array",
                                                  "PackedStringArray",
                                                  "PackedVector2Array",
                                                  "PackedVector3Array",
                                                  "PackedColorArray",
                                                  "PackedVector4Array"};
  if (type < 0 || type >= QGD_TYPE_MAX) return "";
  return names[type];
}

bool type_supported(Type type) {
  switch (type) {
    case QGD_TYPE_NIL:
    case QGD_TYPE_BOOL:
    case QGD_TYPE_INT:
    case QGD_TYPE_FLOAT:
    case QGD_TYPE_STRING:
    case QGD_TYPE_VECTOR3I:
    case QGD_TYPE_STRING_NAME:
    case QGD_TYPE_RID:
    case QGD_TYPE_OBJECT:
    case QGD_TYPE_CALLABLE:
    case QGD_TYPE_SIGNAL:
    case QGD_TYPE_DICTIONARY:
    case QGD_TYPE_ARRAY:
      return true;
    default:
      return packed_type_supported(type);
  }
}

// A target of nil means "any value", so it accepts everything. Nil itself goes only into an
// object, as a null one. Text never becomes a number here: String to int is refused, while float
// to int passes.
bool can_convert_strict(Type from, Type to) {
  if (from == to || to == QGD_TYPE_NIL) return true;
  if (from == QGD_TYPE_NIL) return to == QGD_TYPE_OBJECT;
  switch (to) {
    case QGD_TYPE_BOOL:
      return from == QGD_TYPE_INT || from == QGD_TYPE_FLOAT;
    case QGD_TYPE_INT:
      return from == QGD_TYPE_BOOL || from == QGD_TYPE_FLOAT;
    case QGD_TYPE_FLOAT:
      return from == QGD_TYPE_BOOL || from == QGD_TYPE_INT;
    case QGD_TYPE_STRING:
      return from == QGD_TYPE_STRING_NAME || from == QGD_TYPE_NODE_PATH;
    case QGD_TYPE_STRING_NAME:
    case QGD_TYPE_NODE_PATH:
      return from == QGD_TYPE_STRING;
    case QGD_TYPE_VECTOR3I:
      return from == QGD_TYPE_VECTOR3;
    case QGD_TYPE_RID:
      return from == QGD_TYPE_OBJECT;
    case QGD_TYPE_ARRAY:
      return is_packed_type(from);
    default:
      // An Array may become a packed array, but one packed kind is not accepted for another.
      if (is_packed_type(to)) return from == QGD_TYPE_ARRAY;
      return false;
  }
}

// Adds two things to the strict rule: a String is accepted for bool, int and float, and everything
// except an object is accepted for String. Nil to int stays refused.
bool can_convert(Type from, Type to) {
  if (can_convert_strict(from, to)) return true;
  switch (to) {
    case QGD_TYPE_BOOL:
    case QGD_TYPE_INT:
    case QGD_TYPE_FLOAT:
      return from == QGD_TYPE_STRING;
    case QGD_TYPE_STRING:
      return from != QGD_TYPE_OBJECT;
    default:
      return false;
  }
}

namespace {

// The view need not end in a null byte, which strtoll requires, hence the copy. Parsing stops at
// the first character that does not fit: "12abc" gives 12 and "abc" gives 0. Numbers too large for
// 64 bits stop at the nearest limit.
std::int64_t parse_int(std::string_view text) {
  std::string s(text);
  return std::strtoll(s.c_str(), nullptr, 10);
}

double parse_float(std::string_view text) {
  std::string s(text);
  return std::strtod(s.c_str(), nullptr);
}

}  // namespace

bool to_bool(const Value &v) {
  const VariantRep &r = rep(v);
  switch (v.type()) {
    case QGD_TYPE_BOOL:
      return r.u.b;
    case QGD_TYPE_INT:
      return r.u.i != 0;
    case QGD_TYPE_FLOAT:
      return r.u.f != 0.0;
    case QGD_TYPE_STRING: {
      // Only these two spellings count as words; other text is judged by its leading integer, so
      // "2" is true, but "0.5" is false because parsing stops at the point.
      std::string_view t = Str::at(&r.u).view();
      return t == "true" || t == "True" || parse_int(t) != 0;
    }
    default:
      return false;
  }
}

std::int64_t to_int(const Value &v) {
  const VariantRep &r = rep(v);
  switch (v.type()) {
    case QGD_TYPE_BOOL:
      return r.u.b ? 1 : 0;
    case QGD_TYPE_INT:
      return r.u.i;
    case QGD_TYPE_FLOAT:
      // The engine casts; on x86-64 a float outside the int range, or NaN, comes out as the
      // lowest int. The same without the cast's undefined behaviour.
      if (!(r.u.f >= -0x1p63 && r.u.f < 0x1p63)) return std::numeric_limits<std::int64_t>::min();
      // Only values from -2^63 up to, but not including, 2^63 get here; the negated test also
      // catches NaN, for which both comparisons are false. The cast drops the fraction: 2.9 gives
      // 2 and -2.9 gives -2.
      return static_cast<std::int64_t>(r.u.f);
    case QGD_TYPE_STRING:
      return parse_int(Str::at(&r.u).view());
    default:
      return 0;
  }
}

double to_float(const Value &v) {
  const VariantRep &r = rep(v);
  switch (v.type()) {
    case QGD_TYPE_BOOL:
      return r.u.b ? 1.0 : 0.0;
    case QGD_TYPE_INT:
      // Beyond 2^53 not every int has a double of its own, so large ids can change here:
      // 9007199254740993 becomes 9007199254740992.
      return static_cast<double>(r.u.i);
    case QGD_TYPE_FLOAT:
      return r.u.f;
    case QGD_TYPE_STRING:
      return parse_float(Str::at(&r.u).view());
    default:
      return 0.0;
  }
}

Str to_str(const Value &v) {
  if (v.type() == QGD_TYPE_STRING) return Str::at(&rep(v).u);
  if (v.type() == QGD_TYPE_STRING_NAME) return Name::at(&rep(v).u).to_str();
  return Str(stringify(v));
}

Name to_name(const Value &v) {
  if (v.type() == QGD_TYPE_STRING_NAME) return Name::at(&rep(v).u);
  // Interns the text, and the entry stays for the life of the process, so converting an unbounded
  // stream of different strings keeps adding memory.
  if (v.type() == QGD_TYPE_STRING) return Name(Str::at(&rep(v).u).view());
  return Name(stringify(v));
}

CallableVal to_callable(const Value &v) {
  if (v.type() == QGD_TYPE_CALLABLE) return CallableVal::at(&rep(v).u);
  return CallableVal();
}

SignalVal to_signal(const Value &v) {
  if (v.type() == QGD_TYPE_SIGNAL) return SignalVal::at(&rep(v).u);
  return SignalVal();
}

ArrayRef to_array(const Value &v) {
  if (v.type() == QGD_TYPE_ARRAY) return ArrayRef::at(&rep(v).u);
  ArrayRef out;
  if (is_packed_type(v.type())) {
    const PackedVal &p = PackedVal::at(&rep(v).u);
    // Appends directly to the items, without validate_element, because the new store is untyped.
    // An empty packed value has no store, but its size is then 0, so get is not reached.
    for (std::size_t i = 0; i < p.size(); ++i) out.store().items.push_back(p.get(i));
  }
  return out;
}

DictRef to_dictionary(const Value &v) {
  if (v.type() == QGD_TYPE_DICTIONARY) return DictRef::at(&rep(v).u);
  return DictRef();
}

namespace {

// T must be the class whose layout matches the payload of this type, since later copies and the
// release of the Value go by the type id alone. Placement new skips any destructor, which is fine
// because a fresh Value is nil and holds nothing.
template <typename T>
Value make_typed(Type type, T payload) {
  Value v;
  VariantRep &r = rep(v);
  r.type = type;
  new (&r.u) T(std::move(payload));
  return v;
}

// The same type shares the source's copy-on-write store, and an Array is copied item by item into
// a supported kind. Any other source, including a different packed kind, leaves the result empty
// but with the requested type.
Value make_packed(Type type, const Value &from) {
  Value v;
  VariantRep &r = rep(v);
  r.type = type;
  // The PackedVal has to be constructed before the assignment below, which works on an existing
  // object and its store pointer.
  PackedVal &p = *new (&r.u) PackedVal();
  if (from.type() == type) {
    p = PackedVal::at(&rep(from).u);
  } else if (from.type() == QGD_TYPE_ARRAY && packed_type_supported(type)) {
    const ArrayRef &a = ArrayRef::at(&rep(from).u);
    // An empty array must not reach writable, which would create a store; an empty packed value
    // keeps a null one.
    if (a.size() > 0) {
      PackedStore &s = p.writable(type);
      for (const Value &item : a.store().items) s.push_back(item);
    }
  }
  return v;
}

}  // namespace

Value make_value(Str s) {
  return make_typed(QGD_TYPE_STRING, std::move(s));
}
Value make_value(Name n) {
  return make_typed(QGD_TYPE_STRING_NAME, n);
}
Value make_value(CallableVal c) {
  return make_typed(QGD_TYPE_CALLABLE, std::move(c));
}
Value make_value(SignalVal s) {
  return make_typed(QGD_TYPE_SIGNAL, s);
}
Value make_value(ArrayRef a) {
  return make_typed(QGD_TYPE_ARRAY, std::move(a));
}
Value make_value(DictRef d) {
  return make_typed(QGD_TYPE_DICTIONARY, std::move(d));
}

// The source is left unchanged. A matching type returns a copy of the Value, and a target without
// a branch that is not a packed type gives nil.
Value convert(const Value &value, Type to) {
  if (value.type() == to) return value;
  switch (to) {
    case QGD_TYPE_NIL:
      return Value();
    case QGD_TYPE_BOOL:
      return Value(to_bool(value));
    case QGD_TYPE_INT:
      return Value(to_int(value));
    case QGD_TYPE_FLOAT:
      return Value(to_float(value));
    case QGD_TYPE_STRING:
      return make_value(to_str(value));
    case QGD_TYPE_STRING_NAME:
      return make_value(to_name(value));
    case QGD_TYPE_VECTOR3I:
      return Value::vector3i(0, 0, 0);
    case QGD_TYPE_RID:
      return Value::rid(0);
    case QGD_TYPE_OBJECT:
      return object_value(nullptr);
    case QGD_TYPE_CALLABLE:
      return make_value(CallableVal());
    case QGD_TYPE_SIGNAL:
      return make_value(SignalVal());
    case QGD_TYPE_ARRAY:
      return make_value(to_array(value));
    case QGD_TYPE_DICTIONARY:
      return make_value(DictRef());
    default:
      if (is_packed_type(to)) return make_packed(to, value);
      return Value();
  }
}

// Converting nil sends the readers to their fallback branches: int gives 0, and Array gives a new
// empty store on each call, so two defaults never share elements.
Value default_value(Type type) {
  return convert(Value(), type);
}

}  // namespace qjhost::detail
