// The engine's Array, Dictionary and PackedByteArray. Array and Dictionary have reference
// semantics: copies share one store, as in the engine. Copies may be made and released on any
// thread; mutating one shared store from two threads at once is not safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "gdx/variant.h"

namespace gdx {

class Array : public detail::OpaqueValue<Array, QGD_ARRAY_SIZE, &Api::array_copy, &Api::array_destroy, true> {
 public:
  Array();  // a new empty store; copies share it

  // An empty array typed to hold one variant type (and, for objects, one class).
  static Array typed(qgd_variant_type type, const StringName &class_name = StringName());

  std::int64_t size() const;
  bool empty() const { return size() == 0; }
  // The element in place; index must be in range (out of range: an error and a nil scratch value).
  Variant &operator[](std::int64_t index);
  const Variant &operator[](std::int64_t index) const;
  Variant get(std::int64_t index) const;  // nil when out of range
  void set(std::int64_t index, const Variant &value);
  void push_back(const Variant &value);
  void append(const Variant &value) { push_back(value); }
  bool has(const Variant &value) const;
  void erase(const Variant &value);
  void clear();
  void resize(std::int64_t size);
  Array duplicate(bool deep = false) const;

  static const Array &from_raw(const void *raw) { return *static_cast<const Array *>(raw); }

  explicit Array(detail::Uninit) {}  // storage the engine fills next

 private:
  friend OpaqueValue;
  static void make_empty(void *storage);
};

// An Array whose element type the engine checks. For an extension class T the element class
// is T's registered name (see gdx/convert.h for the element type of each C++ type).
template <class T>
class TypedArray : public Array {
 public:
  TypedArray();  // defined in gdx/convert.h
  explicit TypedArray(const Array &shared) : Array(shared) {}
};

class Dictionary : public detail::OpaqueValue<Dictionary, QGD_DICTIONARY_SIZE, &Api::dictionary_copy,
                                              &Api::dictionary_destroy, true> {
 public:
  Dictionary();  // a new empty store; copies share it

  std::int64_t size() const;
  bool empty() const { return size() == 0; }
  // The value for the key in place, inserted as nil when absent.
  Variant &operator[](const Variant &key);
  Variant get(const Variant &key, const Variant &fallback = Variant()) const;
  const Variant *find(const Variant &key) const;  // in place, or null when absent
  void set(const Variant &key, const Variant &value) { (*this)[key] = value; }
  bool has(const Variant &key) const;
  bool erase(const Variant &key);
  Array keys() const;
  Array values() const;
  void clear();
  Dictionary duplicate(bool deep = false) const;

  static const Dictionary &from_raw(const void *raw) { return *static_cast<const Dictionary *>(raw); }

  explicit Dictionary(detail::Uninit) {}  // storage the engine fills next

 private:
  friend OpaqueValue;
  static void make_empty(void *storage);
};

// A value type (copy on write in the engine): a copy does not share changes.
class PackedByteArray : public detail::OpaqueValue<PackedByteArray, QGD_PACKED_ARRAY_SIZE, &Api::bytes_copy,
                                                   &Api::bytes_destroy> {
 public:
  PackedByteArray();
  static PackedByteArray from_bytes(const std::uint8_t *data, std::size_t size);

  std::int64_t size() const;
  bool empty() const { return size() == 0; }
  void resize(std::int64_t size);
  std::uint8_t *data();  // null when empty
  const std::uint8_t *data() const;
  std::uint8_t operator[](std::int64_t index) const;  // 0 when out of range

  explicit PackedByteArray(detail::Uninit) {}  // storage the engine fills next

 private:
  friend OpaqueValue;
  static void make_empty(void *storage);
};

}  // namespace gdx
