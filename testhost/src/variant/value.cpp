// Value: the harness's face of the host's Variant.
#include <cstring>

#include "object/object_db.h"
#include "object/object_value.h"
#include "qjhost/host.h"
#include "variant/compare.h"
#include "variant/convert.h"
#include "variant/packed_store.h"
#include "variant/payload.h"
#include "variant/stringify.h"

namespace qjhost {

using namespace detail;

// rep reads a Value's bytes as a VariantRep, and value_at reads storage handed over by the
// extension as a Value, so size and alignment must match the interface's Variant exactly.
static_assert(sizeof(Value) == QGD_VARIANT_SIZE);
static_assert(alignof(Value) == 8);

namespace {

// Starts a VariantRep in the raw bytes and zeroes its payload before setting the tag. It is for
// constructors only: a payload already present would be overwritten without being released.
VariantRep &init(Value &v, Type type) {
  VariantRep &r = *new (v.raw()) VariantRep;
  variant_init_nil(r);
  r.type = type;
  return r;
}

}  // namespace

Value::Value() {
  init(*this, QGD_TYPE_NIL);
}
Value::Value(std::nullptr_t) {
  init(*this, QGD_TYPE_NIL);
}
Value::Value(bool v) {
  init(*this, QGD_TYPE_BOOL).u.b = v;
}
Value::Value(int v) {
  init(*this, QGD_TYPE_INT).u.i = v;
}
Value::Value(std::int64_t v) {
  init(*this, QGD_TYPE_INT).u.i = v;
}
Value::Value(std::uint64_t v) {
  // A Variant int is signed, so values from 2^63 up turn negative: 2^64 - 1 is stored as -1.
  // Casting back restores the bits.
  init(*this, QGD_TYPE_INT).u.i = static_cast<std::int64_t>(v);
}
Value::Value(double v) {
  init(*this, QGD_TYPE_FLOAT).u.f = v;
}
// A null pointer gives an empty String, not nil.
Value::Value(const char *text) : Value(std::string_view(text ? text : "")) {}
Value::Value(const std::string &text) : Value(std::string_view(text)) {}
Value::Value(std::string_view text) {
  VariantRep &r = init(*this, QGD_TYPE_STRING);
  new (&r.u) Str(text);
}

Value::Value(const Value &other) {
  // The raw bytes need no init first, since variant_copy sets the tag, the reserved word and the
  // payload itself.
  variant_copy(*new (raw()) VariantRep, rep(other));
}

Value::Value(Value &&other) noexcept {
  std::memcpy(storage_, other.storage_, sizeof(storage_));
  // The payload moved as plain bytes with no count changed, so the source must become nil or its
  // destructor would release the same reference again.
  variant_init_nil(rep(other));
}

Value &Value::operator=(const Value &other) {
  if (this != &other) {
    // The copy is complete before the old payload is released, so other may be an element of the
    // very container this Value holds.
    Value copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Value &Value::operator=(Value &&other) noexcept {
  if (this != &other) {
    // Take the old payload out first: releasing it may run code that reads this value.
    Value old;
    std::memcpy(old.storage_, storage_, sizeof(storage_));
    std::memcpy(storage_, other.storage_, sizeof(storage_));
    // Done before old is destroyed at the end of the block, so no two Values own the same payload
    // when release code runs.
    variant_init_nil(rep(other));
  }
  return *this;
}

Value::~Value() {
  variant_clear(rep(*this));
}

Value Value::string_name(std::string_view text) {
  return make_value(Name(text));
}
Value Value::array() {
  return make_value(ArrayRef());
}
Value Value::dictionary() {
  return make_value(DictRef());
}

Value Value::typed_array(Type type, std::string_view class_name) {
  ArrayRef a;
  set_array_type(a.store(), type, Name(class_name), Value());
  return make_value(std::move(a));
}

Value Value::vector3i(int x, int y, int z) {
  Value v;
  VariantRep &r = rep(v);
  // A fresh Value is nil and owns nothing, so its tag and payload can be overwritten directly.
  r.type = QGD_TYPE_VECTOR3I;
  r.u.v3i = Vector3iRep{x, y, z};
  return v;
}

Value Value::rid(std::uint64_t id) {
  Value v;
  rep(v).type = QGD_TYPE_RID;
  rep(v).u.rid = id;
  return v;
}

Value Value::packed_bytes(std::span<const std::uint8_t> bytes) {
  Value v;
  VariantRep &r = rep(v);
  r.type = QGD_TYPE_PACKED_BYTE_ARRAY;
  PackedVal &p = *new (&r.u) PackedVal();
  // An empty span leaves the store null, which already reads as size 0.
  if (!bytes.empty()) {
    PackedStore &s = p.writable(QGD_TYPE_PACKED_BYTE_ARRAY);
    // Sizing comes before data, because a resize can move the elements.
    s.resize(bytes.size());
    std::memcpy(s.data(), bytes.data(), bytes.size());
  }
  return v;
}

Type Value::type() const {
  return type_of(*this);
}
bool Value::as_bool() const {
  return to_bool(*this);
}
std::int64_t Value::as_int() const {
  return to_int(*this);
}
double Value::as_float() const {
  return to_float(*this);
}

// A String or StringName gives its bare text and other types their printed form, so nil reads as
// <null>.
std::string Value::as_string() const {
  if (type() == QGD_TYPE_STRING || type() == QGD_TYPE_STRING_NAME) return to_str(*this).text();
  return stringify(*this);
}

ObjectId Value::object_id() const {
  // The id comes from the Variant and not from the object, so it can be read even after the object
  // is gone.
  return type() == QGD_TYPE_OBJECT ? rep(*this).u.o.id : 0;
}

bool Value::object_alive() const {
  return type() == QGD_TYPE_OBJECT && value_object(*this) != nullptr;
}

std::vector<std::uint8_t> Value::as_bytes() const {
  if (type() != QGD_TYPE_PACKED_BYTE_ARRAY) return {};
  const PackedVal &p = PackedVal::at(&rep(*this).u);
  if (!p.store()) return {};
  // data exists only as a non-const method, hence the cast; the bytes are only read here and then
  // copied out.
  const auto *first = static_cast<const std::uint8_t *>(const_cast<PackedStore *>(p.store())->data());
  return std::vector<std::uint8_t>(first, first + p.size());
}

// A String is measured in code points, not bytes, so a single accented letter stored in two bytes
// counts as 1. Types without elements give 0.
std::size_t Value::size() const {
  const VariantRep &r = rep(*this);
  switch (type()) {
    case QGD_TYPE_ARRAY:
      return ArrayRef::at(&r.u).size();
    case QGD_TYPE_DICTIONARY:
      return DictRef::at(&r.u).size();
    case QGD_TYPE_STRING:
      return static_cast<std::size_t>(Str::at(&r.u).length());
    default:
      if (is_packed_type(type())) return PackedVal::at(&r.u).size();
      return 0;
  }
}

Value Value::at(std::size_t index) const {
  const VariantRep &r = rep(*this);
  if (type() == QGD_TYPE_ARRAY) {
    const ArrayRef &a = ArrayRef::at(&r.u);
    return index < a.size() ? a.store().items[index] : Value();
  }
  if (is_packed_type(type())) {
    const PackedVal &p = PackedVal::at(&r.u);
    // This is the bounds check that PackedVal::get leaves to its caller. It also covers a null
    // store, whose size is 0. An index past the end gives nil.
    return index < p.size() ? p.get(index) : Value();
  }
  return Value();
}

void Value::push_back(const Value &element) {
  if (type() != QGD_TYPE_ARRAY) return;
  ArrayRef::at(&rep(*this).u).push_back(element);
}

bool Value::has(const Value &key) const {
  if (type() != QGD_TYPE_DICTIONARY) return false;
  return DictRef::at(&rep(*this).u).store().find(key) != nullptr;
}

// Returns a copy. A missing key and a key stored with nil both give nil; has tells them apart.
Value Value::get(const Value &key) const {
  if (type() != QGD_TYPE_DICTIONARY) return Value();
  const Value *found = DictRef::at(&rep(*this).u).store().find(key);
  return found ? *found : Value();
}

void Value::set(const Value &key, const Value &v) {
  if (type() != QGD_TYPE_DICTIONARY) return;
  // An existing key keeps its place in the order and only its value is replaced; a new key goes to
  // the end. The store is shared, so other Values holding the same dictionary see the change.
  DictRef::at(&rep(*this).u).store().get_or_insert(key) = v;
}

// The keys are copied out in insertion order, so the caller may change the dictionary while going
// through them.
std::vector<Value> Value::keys() const {
  std::vector<Value> out;
  if (type() != QGD_TYPE_DICTIONARY) return out;
  for (const auto &entry : DictRef::at(&rep(*this).u).store().entries) out.push_back(entry.first);
  return out;
}

// Tests identity, not content: two separately made empty arrays are not the same store, and types
// other than Array and Dictionary give false even when equal.
bool Value::same_store(const Value &other) const {
  if (type() != other.type()) return false;
  if (type() == QGD_TYPE_ARRAY) return rep(*this).u.a == rep(other).u.a;
  if (type() == QGD_TYPE_DICTIONARY) return rep(*this).u.d == rep(other).u.d;
  return false;
}

std::string Value::to_string() const {
  return stringify(*this);
}

bool Value::operator==(const Value &other) const {
  // Equality is the dictionary key rule, so a String equals a StringName with the same text.
  return keys_match(*this, other);
}

}  // namespace qjhost
