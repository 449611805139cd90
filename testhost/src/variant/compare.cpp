/*
 * Compares, hashes and orders values and applies operators to them. evaluate is the entry for
 * operators and hands each one to equal_op, order, contains, arithmetic or booleanize. Keys follow
 * a separate, stricter path through hash_compare and keys_match: the int 1 and the float 1.0 are
 * equal to the == operator but are two different keys. value_hash serves the key path, so a change
 * to which keys match has to be carried into it as well.
 */
#include "variant/compare.h"

#include <cmath>
#include <cstring>

#include "callable/callable.h"
#include "object/object_value.h"
#include "variant/array_store.h"
#include "variant/convert.h"
#include "variant/dictionary_store.h"
#include "variant/packed_store.h"
#include "variant/rep.h"

namespace qjhost::detail {

namespace {

// Alternates shifts and multiplications so that high input bits also reach the low 32 bits that
// are kept. Zero stays zero, so the int 0 shares its hash with nil and false; that is only a
// collision, since hash_compare checks the type first.
std::uint32_t mix64(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return static_cast<std::uint32_t>(x);
}

// Depends on the order of its inputs, so [1, 2] and [2, 1] are not bound to the same hash as they
// would be with a plain xor.
std::uint32_t combine(std::uint32_t seed, std::uint32_t h) {
  return seed ^ (h + 0x9e3779b9u + (seed << 6) + (seed >> 2));
}

// NaN matches NaN here, against the usual float rule; otherwise a NaN key could not be found
// again, nor would an array holding NaN match its copy.
bool same_float(double a, double b) {
  return a == b || (std::isnan(a) && std::isnan(b));
}

bool is_number(Type t) {
  return t == QGD_TYPE_INT || t == QGD_TYPE_FLOAT;
}
bool is_text(Type t) {
  return t == QGD_TYPE_STRING || t == QGD_TYPE_STRING_NAME;
}

// Goes through hash_compare for each element, so float elements get the NaN rule of same_float
// too. The caller has already matched the packed types.
bool packed_equal(const PackedVal &a, const PackedVal &b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!hash_compare(a.get(i), b.get(i))) return false;
  }
  return true;
}

}  // namespace

bool hash_compare(const Value &a, const Value &b) {
  if (a.type() != b.type()) return false;
  const VariantRep &l = rep(a);
  const VariantRep &r = rep(b);
  switch (a.type()) {
    case QGD_TYPE_NIL:
      return true;
    case QGD_TYPE_BOOL:
      return l.u.b == r.u.b;
    case QGD_TYPE_INT:
      return l.u.i == r.u.i;
    case QGD_TYPE_FLOAT:
      return same_float(l.u.f, r.u.f);
    case QGD_TYPE_STRING:
      return Str::at(&l.u) == Str::at(&r.u);
    case QGD_TYPE_STRING_NAME:
      // Compares entry pointers, not text, which relies on equal names sharing one entry.
      return l.u.n == r.u.n;
    case QGD_TYPE_VECTOR3I:
      return l.u.v3i.x == r.u.v3i.x && l.u.v3i.y == r.u.v3i.y && l.u.v3i.z == r.u.v3i.z;
    case QGD_TYPE_RID:
      return l.u.rid == r.u.rid;
    case QGD_TYPE_OBJECT:
      // The id is compared as well as the pointer, so an object at a reused address with another
      // id is a different value.
      return l.u.o.object == r.u.o.object && l.u.o.id == r.u.o.id;
    case QGD_TYPE_CALLABLE:
      return CallableVal::at(&l.u) == CallableVal::at(&r.u);
    case QGD_TYPE_SIGNAL:
      return l.u.sig.name == r.u.sig.name && l.u.sig.object == r.u.sig.object;
    case QGD_TYPE_ARRAY: {
      // A shared store is equal without a walk, which also ends the comparison of a
      // self-containing array with itself.
      if (l.u.a == r.u.a) return true;
      const auto &x = l.u.a->items;
      const auto &y = r.u.a->items;
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (!hash_compare(x[i], y[i])) return false;
      }
      return true;
    }
    case QGD_TYPE_DICTIONARY: {
      if (l.u.d == r.u.d) return true;
      if (l.u.d->entries.size() != r.u.d->entries.size()) return false;
      // Looks entries up by key rather than position. As the sizes are already equal, checking one
      // side's keys is enough.
      for (const auto &[key, value] : l.u.d->entries) {
        const Value *other = r.u.d->find(key);
        if (!other || !hash_compare(value, *other)) return false;
      }
      return true;
    }
    default:
      if (is_packed_type(a.type())) return packed_equal(PackedVal::at(&l.u), PackedVal::at(&r.u));
      return std::memcmp(&l.u, &r.u, sizeof(l.u)) == 0;
  }
}

// The String and StringName match holds only at the top level. Elements of arrays are compared by
// hash_compare, so an array holding the String "a" does not match one holding the StringName "a".
bool keys_match(const Value &a, const Value &b) {
  if (a.type() == b.type()) return hash_compare(a, b);
  if (is_text(a.type()) && is_text(b.type())) return to_str(a) == to_str(b);
  return false;
}

std::uint32_t value_hash(const Value &v) {
  const VariantRep &r = rep(v);
  switch (v.type()) {
    case QGD_TYPE_NIL:
      return 0;
    case QGD_TYPE_BOOL:
      return r.u.b ? 1 : 0;
    case QGD_TYPE_INT:
      return mix64(static_cast<std::uint64_t>(r.u.i));
    case QGD_TYPE_FLOAT: {
      double f = r.u.f;
      if (f == 0.0) f = 0.0;  // -0.0 and 0.0 compare equal
      // NaN has many bit patterns, but same_float treats them as one value, so they share one
      // fixed hash instead of hashing their bits.
      if (std::isnan(f)) return 0x7ff80000u;
      std::uint64_t bits;
      std::memcpy(&bits, &f, sizeof(bits));
      return mix64(bits);
    }
    case QGD_TYPE_STRING:
      // text_hash has to agree with Name::hash for the same text, or a StringName lookup could
      // miss a String key.
      return text_hash(Str::at(&r.u).view());
    case QGD_TYPE_STRING_NAME:
      return Name::at(&r.u).hash();
    case QGD_TYPE_VECTOR3I:
      return combine(combine(mix64(r.u.v3i.x), mix64(r.u.v3i.y)), mix64(r.u.v3i.z));
    case QGD_TYPE_RID:
      return mix64(r.u.rid);
    case QGD_TYPE_OBJECT:
      return mix64(r.u.o.id);
    case QGD_TYPE_CALLABLE:
      return CallableVal::at(&r.u).hash();
    case QGD_TYPE_SIGNAL:
      return combine(Name::from_entry(r.u.sig.name).hash(), mix64(r.u.sig.object));
    case QGD_TYPE_ARRAY: {
      // The starting seed differs between Array, Dictionary and packed arrays, so their empty
      // values hash to 0x41, 0x44 and 0x50. The seed does not tell one packed type from another;
      // hash_compare does that.
      std::uint32_t h = 0x41;
      for (const Value &item : r.u.a->items) h = combine(h, value_hash(item));
      return h;
    }
    case QGD_TYPE_DICTIONARY: {
      std::uint32_t h = 0x44;
      for (const auto &[key, value] : r.u.d->entries)
        h = combine(combine(h, value_hash(key)), value_hash(value));
      return h;
    }
    default:
      if (is_packed_type(v.type())) {
        const PackedVal &p = PackedVal::at(&r.u);
        std::uint32_t h = 0x50;
        for (std::size_t i = 0; i < p.size(); ++i) h = combine(h, value_hash(p.get(i)));
        return h;
      }
      // Types without a case share one hash and are told apart by hash_compare alone.
      return 0;
  }
}

// Zero, empty and null values are false. A NaN is true, because it differs from 0.0. Types without
// a case are false.
bool booleanize(const Value &v) {
  const VariantRep &r = rep(v);
  switch (v.type()) {
    case QGD_TYPE_NIL:
      return false;
    case QGD_TYPE_BOOL:
      return r.u.b;
    case QGD_TYPE_INT:
      return r.u.i != 0;
    case QGD_TYPE_FLOAT:
      return r.u.f != 0.0;
    case QGD_TYPE_STRING:
      return !Str::at(&r.u).empty();
    case QGD_TYPE_STRING_NAME:
      return r.u.n != nullptr;
    case QGD_TYPE_VECTOR3I:
      return r.u.v3i.x != 0 || r.u.v3i.y != 0 || r.u.v3i.z != 0;
    case QGD_TYPE_RID:
      return r.u.rid != 0;
    case QGD_TYPE_OBJECT:
      return value_object(v) != nullptr;
    case QGD_TYPE_CALLABLE:
      return !CallableVal::at(&r.u).is_null();
    case QGD_TYPE_SIGNAL:
      return r.u.sig.name != nullptr || r.u.sig.object != 0;
    case QGD_TYPE_ARRAY:
      return !r.u.a->items.empty();
    case QGD_TYPE_DICTIONARY:
      return !r.u.d->entries.empty();
    default:
      if (is_packed_type(v.type())) return PackedVal::at(&r.u).size() > 0;
      return false;
  }
}

namespace {

// ==, as the operator (not as a key): numbers across int and float, text across String and
// StringName, null against objects; other mixes of types are invalid operands.
bool equal_op(const Value &a, const Value &b, bool &valid) {
  valid = true;
  const Type ta = a.type();
  const Type tb = b.type();
  // Nil can be compared with any type: nil == 0 is a valid comparison that gives false. An object
  // value counts as nil when value_object finds no object behind it.
  if (ta == QGD_TYPE_NIL || tb == QGD_TYPE_NIL) {
    if (ta == tb) return true;
    const Value &other = ta == QGD_TYPE_NIL ? b : a;
    if (other.type() == QGD_TYPE_OBJECT) return value_object(other) == nullptr;
    return false;
  }
  if (ta == tb) {
    // Floats leave the key rule here, so NaN == NaN is false. Inside arrays hash_compare still
    // decides, so [NaN] == [NaN] is true.
    if (ta == QGD_TYPE_FLOAT) return rep(a).u.f == rep(b).u.f;
    return hash_compare(a, b);
  }
  // An int is compared as a double, which is exact only up to 2^53: 9007199254740993 ==
  // 9007199254740992.0 gives true.
  if (is_number(ta) && is_number(tb)) return to_float(a) == to_float(b);
  if (is_text(ta) && is_text(tb)) return to_str(a) == to_str(b);
  valid = false;
  return false;
}

// Ordering: numbers (and bools among themselves), texts, Vector3i. -1, 0, 1; false when the
// operands do not order.
bool order(const Value &a, const Value &b, int &cmp) {
  const Type ta = a.type();
  const Type tb = b.type();
  // Two ints are compared as ints, since large neighbours could round to the same double in the
  // branch below.
  if (ta == QGD_TYPE_INT && tb == QGD_TYPE_INT) {
    cmp = rep(a).u.i < rep(b).u.i ? -1 : (rep(a).u.i > rep(b).u.i ? 1 : 0);
    return true;
  }
  if (is_number(ta) && is_number(tb)) {
    double x = to_float(a), y = to_float(b);
    cmp = x < y ? -1 : (x > y ? 1 : 0);
    return true;
  }
  if (ta == QGD_TYPE_BOOL && tb == QGD_TYPE_BOOL) {
    cmp = int(rep(a).u.b) - int(rep(b).u.b);
    return true;
  }
  if (ta == QGD_TYPE_STRING && tb == QGD_TYPE_STRING) {
    int c = Str::at(&rep(a).u).view().compare(Str::at(&rep(b).u).view());
    // compare may return any negative or positive number, so it is cut to its sign. The order is
    // by bytes, which puts "10" before "9" and "Z" before "a".
    cmp = c < 0 ? -1 : (c > 0 ? 1 : 0);
    return true;
  }
  if (ta == QGD_TYPE_VECTOR3I && tb == QGD_TYPE_VECTOR3I) {
    const auto &x = rep(a).u.v3i;
    const auto &y = rep(b).u.v3i;
    // The first differing component decides, x before y before z: (1, 9, 9) is less than (2, 0,
    // 0).
    if (x.x != y.x) {
      cmp = x.x < y.x ? -1 : 1;
    } else if (x.y != y.y) {
      cmp = x.y < y.y ? -1 : 1;
    } else {
      cmp = x.z < y.z ? -1 : (x.z > y.z ? 1 : 0);
    }
    return true;
  }
  return false;
}

// Returns false when the operator is not defined for the operands, leaving result as evaluate set
// it, which is nil.
bool arithmetic(qgd_variant_operator op, const Value &a, const Value &b, Value &result) {
  const Type ta = a.type();
  const Type tb = b.type();
  if (ta == QGD_TYPE_INT && tb == QGD_TYPE_INT) {
    std::int64_t x = rep(a).u.i, y = rep(b).u.i;
    switch (op) {
      case QGD_OP_ADD:
        // Adds as unsigned because signed overflow is undefined in C++. The sum wraps: the largest
        // int plus 1 becomes the smallest. Subtraction and multiplication below do the same.
        result =
            Value(static_cast<std::int64_t>(static_cast<std::uint64_t>(x) + static_cast<std::uint64_t>(y)));
        return true;
      case QGD_OP_SUBTRACT:
        result =
            Value(static_cast<std::int64_t>(static_cast<std::uint64_t>(x) - static_cast<std::uint64_t>(y)));
        return true;
      case QGD_OP_MULTIPLY:
        result =
            Value(static_cast<std::int64_t>(static_cast<std::uint64_t>(x) * static_cast<std::uint64_t>(y)));
        return true;
      case QGD_OP_DIVIDE:
        // A zero divisor counts as invalid operands. Otherwise division truncates toward zero and
        // the remainder takes the sign of x: -7 / 2 is -3 and -7 % 2 is -1.
        if (y == 0) return false;
        result = Value(x / y);
        return true;
      case QGD_OP_MODULE:
        if (y == 0) return false;
        result = Value(x % y);
        return true;
      case QGD_OP_BIT_AND:
        result = Value(x & y);
        return true;
      case QGD_OP_BIT_OR:
        result = Value(x | y);
        return true;
      case QGD_OP_BIT_XOR:
        result = Value(x ^ y);
        return true;
      case QGD_OP_SHIFT_LEFT:
        // Shifting a 64-bit value by a negative count or by 64 and more is undefined, so only 0 to
        // 63 are accepted.
        if (y < 0 || y > 63) return false;
        result = Value(static_cast<std::int64_t>(static_cast<std::uint64_t>(x) << y));
        return true;
      case QGD_OP_SHIFT_RIGHT:
        if (y < 0 || y > 63) return false;
        result = Value(x >> y);
        return true;
      default:
        return false;
    }
  }
  // Reached when at least one operand is a float, as every int pair has returned above: 1 + 0.5 is
  // 1.5. Dividing by zero gives an infinity or NaN here rather than a refusal, and the remainder,
  // bit and shift operators are not defined.
  if (is_number(ta) && is_number(tb)) {
    double x = to_float(a), y = to_float(b);
    switch (op) {
      case QGD_OP_ADD:
        result = Value(x + y);
        return true;
      case QGD_OP_SUBTRACT:
        result = Value(x - y);
        return true;
      case QGD_OP_MULTIPLY:
        result = Value(x * y);
        return true;
      case QGD_OP_DIVIDE:
        result = Value(x / y);
        return true;
      default:
        return false;
    }
  }
  if (op == QGD_OP_ADD && ta == QGD_TYPE_STRING && tb == QGD_TYPE_STRING) {
    result = Value(Str::at(&rep(a).u).text() + Str::at(&rep(b).u).text());
    return true;
  }
  if (op == QGD_OP_ADD && ta == QGD_TYPE_ARRAY && tb == QGD_TYPE_ARRAY) {
    // Appends to a duplicate, so the left operand keeps its items and a + a does not grow the list
    // it is walking.
    ArrayRef sum = ArrayRef::at(&rep(a).u).duplicate(false);
    for (const Value &item : rep(b).u.a->items) sum.store().items.push_back(item);
    result = make_value(std::move(sum));
    return true;
  }
  return false;
}

bool contains(const Value &needle, const Value &haystack, bool &valid) {
  valid = true;
  switch (haystack.type()) {
    case QGD_TYPE_ARRAY:
      for (const Value &item : rep(haystack).u.a->items) {
        // Uses the key rule, not the == operator: 1 in [1.0] is false although 1 == 1.0 is true.
        if (keys_match(item, needle)) return true;
      }
      return false;
    case QGD_TYPE_DICTIONARY:
      // Tests the keys, not the values.
      return rep(haystack).u.d->find(needle) != nullptr;
    case QGD_TYPE_STRING:
      // A needle that is not text makes the operands invalid instead of giving false. An empty
      // needle is found in every String.
      if (!is_text(needle.type())) break;
      return Str::at(&rep(haystack).u).view().find(to_str(needle).view()) != std::string_view::npos;
    default:
      break;
  }
  valid = false;
  return false;
}

}  // namespace

bool evaluate(qgd_variant_operator op, const Value &a, const Value &b, Value &result) {
  // Clears result before the operands are read, so result must not be the same Value as a or b.
  result = Value();
  bool valid = true;
  int cmp = 0;
  switch (op) {
    case QGD_OP_EQUAL:
    case QGD_OP_NOT_EQUAL: {
      bool eq = equal_op(a, b, valid);
      // Invalid operands leave nil for both operators: 1 != "1" is refused, not true.
      if (valid) result = Value(op == QGD_OP_EQUAL ? eq : !eq);
      return valid;
    }
    case QGD_OP_LESS:
    case QGD_OP_LESS_EQUAL:
    case QGD_OP_GREATER:
    case QGD_OP_GREATER_EQUAL:
      if (!order(a, b, cmp)) return false;
      // One three-way result serves all four operators, so 2 <= 2 gives cmp 0 and is true.
      result = Value(op == QGD_OP_LESS         ? cmp < 0
                     : op == QGD_OP_LESS_EQUAL ? cmp <= 0
                     : op == QGD_OP_GREATER    ? cmp > 0
                                               : cmp >= 0);
      return true;
    case QGD_OP_NEGATE:
      if (a.type() == QGD_TYPE_INT) {
        result = Value(-rep(a).u.i);
        return true;
      }
      if (a.type() == QGD_TYPE_FLOAT) {
        result = Value(-rep(a).u.f);
        return true;
      }
      return false;
    // The unary operators read only a; b is ignored.
    case QGD_OP_POSITIVE:
      if (!is_number(a.type())) return false;
      result = a;
      return true;
    case QGD_OP_BIT_NEGATE:
      if (a.type() != QGD_TYPE_INT) return false;
      result = Value(~rep(a).u.i);
      return true;
    // The logical operators accept every type, because booleanize has an answer for each, and they
    // yield a bool rather than one of the operands.
    case QGD_OP_NOT:
      result = Value(!booleanize(a));
      return true;
    case QGD_OP_AND:
      result = Value(booleanize(a) && booleanize(b));
      return true;
    case QGD_OP_OR:
      result = Value(booleanize(a) || booleanize(b));
      return true;
    case QGD_OP_XOR:
      result = Value(booleanize(a) != booleanize(b));
      return true;
    // The left operand is the element or key looked for, the right one is the container.
    case QGD_OP_IN: {
      bool in = contains(a, b, valid);
      if (valid) result = Value(in);
      return valid;
    }
    default:
      return arithmetic(op, a, b, result);
  }
}

}  // namespace qjhost::detail
