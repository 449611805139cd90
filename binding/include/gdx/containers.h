// The engine's Array, Dictionary and PackedByteArray. Array and Dictionary have reference
// semantics: copies share one store, as in the engine. Copies may be made and released on any
// thread; mutating one shared store from two threads at once is not safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "gdx/variant.h"

namespace gdx {

class Array {
 public:
  Array();                    // a new empty store
  Array(const Array &other);  // shares the store
  Array(Array &&other) noexcept;
  Array &operator=(const Array &other);
  Array &operator=(Array &&other) noexcept;
  ~Array();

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

  void *raw() { return storage_; }
  const void *raw() const { return storage_; }
  static const Array &from_raw(const void *raw) { return *static_cast<const Array *>(raw); }

  explicit Array(detail::Uninit) {}  // storage the engine fills next

 private:
  alignas(8) unsigned char storage_[QGD_ARRAY_SIZE];
};

// An Array whose element type the engine checks. For an extension class T the element class
// is T's registered name (see gdx/convert.h for the element type of each C++ type).
template <class T>
class TypedArray : public Array {
 public:
  TypedArray();  // defined in gdx/convert.h
  explicit TypedArray(const Array &shared) : Array(shared) {}
};

class Dictionary {
 public:
  Dictionary();                         // a new empty store
  Dictionary(const Dictionary &other);  // shares the store
  Dictionary(Dictionary &&other) noexcept;
  Dictionary &operator=(const Dictionary &other);
  Dictionary &operator=(Dictionary &&other) noexcept;
  ~Dictionary();

  std::int64_t size() const;
  bool empty() const { return size() == 0; }
  // The value for the key in place, inserted as nil when absent.
  Variant &operator[](const Variant &key);
  Variant get(const Variant &key, const Variant &fallback = Variant()) const;
  const Variant *find(const Variant &key) const;  // in place, or null when absent
  void set(const Variant &key, const Variant &value) { (*this)[key] = value; }
  bool has(const Variant &key) const { return find(key) != nullptr; }
  bool erase(const Variant &key);
  Array keys() const;
  Array values() const;
  void clear();
  Dictionary duplicate(bool deep = false) const;

  void *raw() { return storage_; }
  const void *raw() const { return storage_; }
  static const Dictionary &from_raw(const void *raw) { return *static_cast<const Dictionary *>(raw); }

  explicit Dictionary(detail::Uninit) {}  // storage the engine fills next

 private:
  alignas(8) unsigned char storage_[QGD_DICTIONARY_SIZE];
};

// A value type (copy on write in the engine): a copy does not share changes.
class PackedByteArray {
 public:
  PackedByteArray();
  PackedByteArray(const PackedByteArray &other);
  PackedByteArray(PackedByteArray &&other) noexcept;
  PackedByteArray &operator=(const PackedByteArray &other);
  PackedByteArray &operator=(PackedByteArray &&other) noexcept;
  ~PackedByteArray();
  static PackedByteArray from_bytes(const std::uint8_t *data, std::size_t size);

  std::int64_t size() const;
  bool empty() const { return size() == 0; }
  void resize(std::int64_t size);
  std::uint8_t *data();  // null when empty
  const std::uint8_t *data() const;
  std::uint8_t operator[](std::int64_t index) const;  // 0 when out of range

  void *raw() { return storage_; }
  const void *raw() const { return storage_; }

  explicit PackedByteArray(detail::Uninit) {}  // storage the engine fills next

 private:
  alignas(8) unsigned char storage_[QGD_PACKED_ARRAY_SIZE];
};

}  // namespace gdx
