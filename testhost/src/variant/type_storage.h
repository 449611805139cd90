// Pointer-call storage of each builtin type: the layout the C interface passes typed values in
// (bool 1 byte, int int64_t, float double, String 8, ..., Object a pointer to the object
// pointer, Variant for parameters of any type).
#pragma once

#include <cstddef>

#include "qjhost/host.h"

namespace qjhost::detail {

std::size_t type_storage_size(Type type);  // 0 for unsupported types
// Builds uninitialized storage from a value, converting as the engine's Variant constructors do.
void type_from_value(Type type, void *storage, const Value &v);
// A Value of the storage (an Object becomes a Value holding it: a strong ref for RefCounted).
Value type_to_value(Type type, const void *storage);
void type_construct_default(Type type, void *storage);
void type_copy(Type type, void *storage, const void *from);
void type_destroy(Type type, void *storage);

// Storage of one typed value, for the host's own pointer calls.
class TypeBox {
 public:
  explicit TypeBox(Type type);
  TypeBox(Type type, const Value &v);
  ~TypeBox();
  TypeBox(const TypeBox &) = delete;
  TypeBox &operator=(const TypeBox &) = delete;
  void *ptr() { return data_; }
  const void *ptr() const { return data_; }
  Value value() const { return type_to_value(type_, data_); }

 private:
  Type type_;
  alignas(8) unsigned char data_[QGD_VARIANT_SIZE];
};

}  // namespace qjhost::detail
