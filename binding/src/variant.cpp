// Variant through the engine's copy, destroy and type converters.
#include "gdx/variant.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "gdx/api.h"
#include "gdx/callable.h"
#include "gdx/containers.h"
#include "gdx/object.h"
#include "gdx/plain_types.h"

namespace gdx {
namespace {

// Builds a variant in dest with the engine's converter for that type. Nothing is destroyed first,
// so dest must be raw storage and not hold a live variant. The constructors pass their own fresh
// storage_. The converter's source parameter is not const, hence the cast.
void from_type(void *dest, qgd_variant_type type, const void *value) {
  api().from_type[type](dest, const_cast<void *>(value));
}

template <class T>
T to_type(const Variant &v, qgd_variant_type type) {
  // The tag skips normal construction so that the converter can build the value directly in out's
  // storage. A default-constructed value here would be overwritten without being released.
  T out{detail::Uninit{}};
  api().to_type[type](out.raw(), const_cast<void *>(v.raw()));
  return out;
}

// For types whose C++ object is itself the engine's value, so its own address goes to the
// converter instead of raw(). As with to_type, the requested type must be the one the variant
// holds, which is why callers switch on type() first.
template <class T>
T to_plain(const Variant &v, qgd_variant_type type) {
  T out{};
  api().to_type[type](&out, const_cast<void *>(v.raw()));
  return out;
}

}  // namespace

Variant::Variant() {
  api().variant_new_nil(storage_);
}

Variant::Variant(bool value) {
  // The engine reads a qgd_bool, whose size need not match C++ bool, so the address of a converted
  // copy is passed.
  const qgd_bool b = value ? 1 : 0;
  from_type(storage_, QGD_TYPE_BOOL, &b);
}

Variant::Variant(std::int64_t value, IntTag) {
  from_type(storage_, QGD_TYPE_INT, &value);
}

Variant::Variant(double value) {
  from_type(storage_, QGD_TYPE_FLOAT, &value);
}

Variant::Variant(const char *text) : Variant(String(text)) {}

Variant::Variant(std::string_view text) : Variant(String(text)) {}

Variant::Variant(const String &value) {
  from_type(storage_, QGD_TYPE_STRING, value.raw());
}

Variant::Variant(const StringName &value) {
  from_type(storage_, QGD_TYPE_STRING_NAME, value.raw());
}

Variant::Variant(const Array &value) {
  from_type(storage_, QGD_TYPE_ARRAY, value.raw());
}

Variant::Variant(const Dictionary &value) {
  from_type(storage_, QGD_TYPE_DICTIONARY, value.raw());
}

Variant::Variant(const Callable &value) {
  from_type(storage_, QGD_TYPE_CALLABLE, value.raw());
}

Variant::Variant(const PackedByteArray &value) {
  from_type(storage_, QGD_TYPE_PACKED_BYTE_ARRAY, value.raw());
}

Variant::Variant(const Object &value) {
  // The converter expects the address of a variable holding the object pointer, not the object
  // pointer itself.
  const qgd_object_ptr ptr = value.ptr();
  from_type(storage_, QGD_TYPE_OBJECT, &ptr);
}

Variant::Variant(const Rid &value) {
  from_type(storage_, QGD_TYPE_RID, &value);
}

Variant::Variant(const Vector3i &value) {
  from_type(storage_, QGD_TYPE_VECTOR3I, &value);
}

Variant::Variant(const Variant &other) {
  api().variant_new_copy(storage_, other.storage_);
}

// Moves relocate the engine's 24 bytes and leave nil behind.
Variant::Variant(Variant &&other) noexcept {
  std::memcpy(storage_, other.storage_, sizeof(storage_));
  // Both objects will be destroyed later. Without this nil, the two destructors would release the
  // same contents.
  api().variant_new_nil(other.storage_);
}

Variant &Variant::operator=(const Variant &other) {
  if (this != &other) {
    // The copy is made before anything here changes. The move assignment then swaps it in, and the
    // old value is released when copy leaves the scope.
    Variant copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Variant &Variant::operator=(Variant &&other) noexcept {
  if (this != &other) {
    // A byte swap, so both sides hold a constructed variant at the end and neither needs a destroy
    // call. The old value of this object lives on in other until other is destroyed or assigned
    // again.
    unsigned char tmp[QGD_VARIANT_SIZE];
    std::memcpy(tmp, storage_, sizeof(tmp));
    std::memcpy(storage_, other.storage_, sizeof(tmp));
    std::memcpy(other.storage_, tmp, sizeof(tmp));
  }
  return *this;
}

Variant::~Variant() {
  api().variant_destroy(storage_);
}

void Variant::assign_to(void *constructed_variant) const {
  // With the same storage, the destroy below would wipe out the source before it could be copied.
  if (constructed_variant == storage_) return;
  api().variant_destroy(constructed_variant);
  api().variant_new_copy(constructed_variant, storage_);
}

qgd_variant_type Variant::type() const {
  return api().variant_get_type(storage_);
}

bool Variant::booleanize() const {
  return api().variant_booleanize(storage_) != 0;
}

String Variant::stringify() const {
  String out;
  api().variant_stringify(storage_, out.raw());
  return out;
}

std::int64_t Variant::hash() const {
  return api().variant_hash(storage_);
}

// Only bool, int and float can give true; a non-empty string gives false here, while booleanize()
// leaves the answer to the engine. Floats are compared as floats, so 0.5 is true although to_int()
// makes it 0.
bool Variant::to_bool() const {
  switch (type()) {
    case QGD_TYPE_BOOL: {
      qgd_bool b = 0;
      api().to_type[QGD_TYPE_BOOL](&b, const_cast<unsigned char *>(storage_));
      return b != 0;
    }
    case QGD_TYPE_INT:
      return to_int() != 0;
    case QGD_TYPE_FLOAT:
      return to_float() != 0.0;
    default:
      return false;
  }
}

// A float as the nearest integer toward zero, held to the int range; NaN is 0. A plain cast is
// undefined outside the range (and gives the lowest integer on x86 for all of them).
std::int64_t saturating_int(double value) {
  constexpr double kTop = 9223372036854775808.0;  // 2^63: the first double above the range
  // NaN fails both comparisons below and would reach the cast, so it has to be caught first.
  if (std::isnan(value)) return 0;
  // The largest int64, 2^63 - 1, has no exact double, so the test is against 2^63 with >=. For
  // example 1e19 gives the maximum, while -2.7 passes both tests and becomes -2.
  if (value >= kTop) return std::numeric_limits<std::int64_t>::max();
  if (value <= -kTop) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

std::int64_t Variant::to_int() const {
  switch (type()) {
    case QGD_TYPE_INT:
      return to_plain<std::int64_t>(*this, QGD_TYPE_INT);
    case QGD_TYPE_FLOAT:
      return saturating_int(to_plain<double>(*this, QGD_TYPE_FLOAT));
    case QGD_TYPE_BOOL:
      // No endless recursion: to_bool() reads a bool directly and calls back into to_int() only
      // for an int.
      return to_bool() ? 1 : 0;
    default:
      return 0;
  }
}

double Variant::to_float() const {
  switch (type()) {
    case QGD_TYPE_FLOAT:
      return to_plain<double>(*this, QGD_TYPE_FLOAT);
    case QGD_TYPE_INT:
      // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
      return static_cast<double>(to_plain<std::int64_t>(*this, QGD_TYPE_INT));
    case QGD_TYPE_BOOL:
      return to_bool() ? 1.0 : 0.0;
    default:
      return 0.0;
  }
}

// Converts only the two string types. An int gives an empty string here, whereas stringify() gives
// its text.
String Variant::to_string() const {
  switch (type()) {
    case QGD_TYPE_STRING:
      return to_type<String>(*this, QGD_TYPE_STRING);
    case QGD_TYPE_STRING_NAME:
      return String(to_type<StringName>(*this, QGD_TYPE_STRING_NAME));
    default:
      return String();
  }
}

StringName Variant::to_string_name() const {
  switch (type()) {
    case QGD_TYPE_STRING_NAME:
      return to_type<StringName>(*this, QGD_TYPE_STRING_NAME);
    case QGD_TYPE_STRING:
      return StringName(to_type<String>(*this, QGD_TYPE_STRING));
    default:
      return StringName();
  }
}

Array Variant::to_array() const {
  return type() == QGD_TYPE_ARRAY ? to_type<Array>(*this, QGD_TYPE_ARRAY) : Array();
}

Dictionary Variant::to_dictionary() const {
  return type() == QGD_TYPE_DICTIONARY ? to_type<Dictionary>(*this, QGD_TYPE_DICTIONARY) : Dictionary();
}

Callable Variant::to_callable() const {
  return type() == QGD_TYPE_CALLABLE ? to_type<Callable>(*this, QGD_TYPE_CALLABLE) : Callable();
}

std::uint64_t Variant::object_id() const {
  return type() == QGD_TYPE_OBJECT ? api().variant_get_object_instance_id(storage_) : 0;
}

Object Variant::to_object() const {
  // The id is checked against the object table: the stored pointer of a freed object dangles.
  const ObjectId id(object_id());
  // A zero id covers both a variant that holds no object and one whose object has no id.
  if (!id) return Object();
  qgd_object_ptr ptr = api().object_get_instance_from_id(id.value);
  return ptr != nullptr ? Object(ptr, id) : Object();
}

bool Variant::operator==(const Variant &other) const {
  Variant result;
  qgd_bool valid = 0;
  // The engine constructs its answer in this storage, so the nil made by the default constructor
  // is destroyed first. The invalid branch must build a nil again, because result's destructor
  // runs on every path.
  api().variant_destroy(result.raw());
  api().variant_evaluate(QGD_OP_EQUAL, storage_, other.storage_, result.raw(), &valid);
  if (valid == 0) {
    // The engine leaves the result unset on an invalid operation.
    api().variant_new_nil(result.raw());
    return false;
  }
  return result.booleanize();
}

void format_append(std::string &out, const Variant &value) {
  out += value.stringify().utf8();
}

namespace detail {

CallResult call_variant(Variant &self, const StringName &method, const qgd_const_variant_ptr *args,
                        std::size_t count) {
  CallResult result;
  // The returned value is constructed over this storage, so the default nil goes first. The
  // outcome is left in result.error for the caller to check; nothing is raised here.
  api().variant_destroy(result.value.raw());
  api().variant_call(self.raw(), method.raw(), args, static_cast<qgd_int>(count), result.value.raw(),
                     &result.error);
  return result;
}

}  // namespace detail
}  // namespace gdx
