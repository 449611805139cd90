// Array, Dictionary and PackedByteArray: index access through the engine's pointer functions,
// the rest through builtin methods by name.
#include "gdx/containers.h"

#include <cstring>

#include "gdx/api.h"
#include "gdx/format.h"
#include "gdx/print.h"

namespace gdx {
namespace {

// A builtin method on a Variant that shares the container's store.
template <class C, class... A>
Variant call_on(const C &container, const StringName &method, const A &...args) {
  Variant self(container);
  return self.call(method, args...);
}

// Out-of-range accesses land here rather than in the engine's memory. Never released: a
// thread may end after the engine is gone.
Variant &scratch() {
  alignas(8) thread_local unsigned char storage[QGD_VARIANT_SIZE];
  api().variant_new_nil(storage);
  return Variant::from_raw(storage);
}

}  // namespace

void Array::make_empty(void *storage) {
  api().array_empty(storage, nullptr);
}

Array::Array() {
  make_empty(storage_);
}

Array Array::typed(qgd_variant_type type, const StringName &class_name) {
  Array out;
  Variant no_script;
  api().array_set_typed(out.raw(), type, class_name.raw(), no_script.raw());
  return out;
}

std::int64_t Array::size() const {
  return call_on(*this, GDX_NAME("size")).to_int();
}

Variant &Array::operator[](std::int64_t index) {
  qgd_variant_ptr at = api().array_operator_index(raw(), index);
  if (at == nullptr) {
    GDX_ERROR(format("Array: index {} is out of bounds (size {}).", index, size()));
    return scratch();
  }
  return Variant::from_raw(at);
}

const Variant &Array::operator[](std::int64_t index) const {
  qgd_variant_ptr at = api().array_operator_index_const(raw(), index);
  if (at == nullptr) {
    GDX_ERROR(format("Array: index {} is out of bounds (size {}).", index, size()));
    return scratch();
  }
  return Variant::from_raw(at);
}

Variant Array::get(std::int64_t index) const {
  qgd_variant_ptr at = api().array_operator_index_const(raw(), index);
  return at == nullptr ? Variant() : Variant::from_raw(at);
}

void Array::set(std::int64_t index, const Variant &value) {
  // Through the engine's set() so that a typed array checks the element.
  call_on(*this, GDX_NAME("set"), index, value);
}

void Array::push_back(const Variant &value) {
  call_on(*this, GDX_NAME("push_back"), value);
}

bool Array::has(const Variant &value) const {
  return call_on(*this, GDX_NAME("has"), value).booleanize();
}

void Array::erase(const Variant &value) {
  call_on(*this, GDX_NAME("erase"), value);
}

void Array::clear() {
  call_on(*this, GDX_NAME("clear"));
}

void Array::resize(std::int64_t size) {
  call_on(*this, GDX_NAME("resize"), size);
}

Array Array::duplicate(bool deep) const {
  return call_on(*this, GDX_NAME("duplicate"), deep).to_array();
}

void Dictionary::make_empty(void *storage) {
  api().dictionary_empty(storage, nullptr);
}

Dictionary::Dictionary() {
  make_empty(storage_);
}

std::int64_t Dictionary::size() const {
  return call_on(*this, GDX_NAME("size")).to_int();
}

Variant &Dictionary::operator[](const Variant &key) {
  return Variant::from_raw(api().dictionary_operator_index(raw(), key.raw()));
}

// The engine's const index is for keys known to be present (an absent one is an engine error),
// so presence and lookups go through the keyed Variant functions.
bool Dictionary::has(const Variant &key) const {
  const Variant self(*this);
  qgd_bool valid = 0;
  return api().variant_has_key(self.raw(), key.raw(), &valid) != 0 && valid != 0;
}

const Variant *Dictionary::find(const Variant &key) const {
  if (!has(key)) return nullptr;
  return &Variant::from_raw(api().dictionary_operator_index_const(raw(), key.raw()));
}

Variant Dictionary::get(const Variant &key, const Variant &fallback) const {
  const Variant self(*this);
  Variant value;
  api().variant_destroy(value.raw());
  qgd_bool valid = 0;
  api().variant_get_keyed(self.raw(), key.raw(), value.raw(), &valid);
  return valid != 0 ? value : fallback;
}

bool Dictionary::erase(const Variant &key) {
  return call_on(*this, GDX_NAME("erase"), key).booleanize();
}

Array Dictionary::keys() const {
  return call_on(*this, GDX_NAME("keys")).to_array();
}

Array Dictionary::values() const {
  return call_on(*this, GDX_NAME("values")).to_array();
}

void Dictionary::clear() {
  call_on(*this, GDX_NAME("clear"));
}

Dictionary Dictionary::duplicate(bool deep) const {
  return call_on(*this, GDX_NAME("duplicate"), deep).to_dictionary();
}

void PackedByteArray::make_empty(void *storage) {
  api().bytes_empty(storage, nullptr);
}

PackedByteArray::PackedByteArray() {
  make_empty(storage_);
}

PackedByteArray PackedByteArray::from_bytes(const std::uint8_t *data, std::size_t size) {
  PackedByteArray out;
  out.resize(static_cast<std::int64_t>(size));
  if (size > 0) std::memcpy(out.data(), data, size);
  return out;
}

std::int64_t PackedByteArray::size() const {
  return call_on(*this, GDX_NAME("size")).to_int();
}

void PackedByteArray::resize(std::int64_t size) {
  // A Variant holds its own copy of a packed array: resize that copy and take it back.
  Variant self(*this);
  self.call(GDX_NAME("resize"), size);
  PackedByteArray resized{detail::Uninit{}};
  api().to_type[QGD_TYPE_PACKED_BYTE_ARRAY](resized.raw(), self.raw());
  *this = std::move(resized);
}

std::uint8_t *PackedByteArray::data() {
  return size() > 0 ? api().packed_byte_array_operator_index(storage_, 0) : nullptr;
}

const std::uint8_t *PackedByteArray::data() const {
  return size() > 0 ? api().packed_byte_array_operator_index_const(storage_, 0) : nullptr;
}

std::uint8_t PackedByteArray::operator[](std::int64_t index) const {
  const std::uint8_t *at = api().packed_byte_array_operator_index_const(storage_, index);
  return at != nullptr ? *at : 0;
}

}  // namespace gdx
