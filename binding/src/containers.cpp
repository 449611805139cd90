// Array, Dictionary and PackedByteArray: index access through the engine's pointer functions,
// the rest through builtin methods by name.
#include "gdx/containers.h"

#include <cstring>

#include "gdx/api.h"
#include "gdx/format.h"
#include "gdx/print.h"

namespace gdx {
namespace {

template <std::size_t N>
void swap_storage(unsigned char (&a)[N], unsigned char (&b)[N]) {
  unsigned char tmp[N];
  std::memcpy(tmp, a, N);
  std::memcpy(a, b, N);
  std::memcpy(b, tmp, N);
}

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

Array::Array() {
  api().array_empty(storage_, nullptr);
}

Array::Array(const Array &other) {
  const qgd_const_type_ptr args[] = {other.raw()};
  api().array_copy(storage_, args);
}

Array::Array(Array &&other) noexcept : Array() {
  swap_storage(storage_, other.storage_);
}

Array &Array::operator=(const Array &other) {
  if (this != &other) {
    Array copy(other);
    swap_storage(storage_, copy.storage_);
  }
  return *this;
}

Array &Array::operator=(Array &&other) noexcept {
  swap_storage(storage_, other.storage_);
  return *this;
}

Array::~Array() {
  api().array_destroy(storage_);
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
  qgd_variant_ptr at = api().array_operator_index(storage_, index);
  if (at == nullptr) {
    GDX_ERROR(format("Array: index {} is out of bounds (size {}).", index, size()));
    return scratch();
  }
  return Variant::from_raw(at);
}

const Variant &Array::operator[](std::int64_t index) const {
  qgd_variant_ptr at = api().array_operator_index_const(storage_, index);
  if (at == nullptr) {
    GDX_ERROR(format("Array: index {} is out of bounds (size {}).", index, size()));
    return scratch();
  }
  return Variant::from_raw(at);
}

Variant Array::get(std::int64_t index) const {
  qgd_variant_ptr at = api().array_operator_index_const(storage_, index);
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

Dictionary::Dictionary() {
  api().dictionary_empty(storage_, nullptr);
}

Dictionary::Dictionary(const Dictionary &other) {
  const qgd_const_type_ptr args[] = {other.raw()};
  api().dictionary_copy(storage_, args);
}

Dictionary::Dictionary(Dictionary &&other) noexcept : Dictionary() {
  swap_storage(storage_, other.storage_);
}

Dictionary &Dictionary::operator=(const Dictionary &other) {
  if (this != &other) {
    Dictionary copy(other);
    swap_storage(storage_, copy.storage_);
  }
  return *this;
}

Dictionary &Dictionary::operator=(Dictionary &&other) noexcept {
  swap_storage(storage_, other.storage_);
  return *this;
}

Dictionary::~Dictionary() {
  api().dictionary_destroy(storage_);
}

std::int64_t Dictionary::size() const {
  return call_on(*this, GDX_NAME("size")).to_int();
}

Variant &Dictionary::operator[](const Variant &key) {
  return Variant::from_raw(api().dictionary_operator_index(storage_, key.raw()));
}

const Variant *Dictionary::find(const Variant &key) const {
  qgd_variant_ptr at = api().dictionary_operator_index_const(storage_, key.raw());
  return at == nullptr ? nullptr : &Variant::from_raw(at);
}

Variant Dictionary::get(const Variant &key, const Variant &fallback) const {
  const Variant *at = find(key);
  return at != nullptr ? *at : fallback;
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

PackedByteArray::PackedByteArray() {
  api().bytes_empty(storage_, nullptr);
}

PackedByteArray::PackedByteArray(const PackedByteArray &other) {
  const qgd_const_type_ptr args[] = {other.raw()};
  api().bytes_copy(storage_, args);
}

PackedByteArray::PackedByteArray(PackedByteArray &&other) noexcept : PackedByteArray() {
  swap_storage(storage_, other.storage_);
}

PackedByteArray &PackedByteArray::operator=(const PackedByteArray &other) {
  if (this != &other) {
    PackedByteArray copy(other);
    swap_storage(storage_, copy.storage_);
  }
  return *this;
}

PackedByteArray &PackedByteArray::operator=(PackedByteArray &&other) noexcept {
  swap_storage(storage_, other.storage_);
  return *this;
}

PackedByteArray::~PackedByteArray() {
  api().bytes_destroy(storage_);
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
