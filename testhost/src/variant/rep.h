// The layout of a Variant (24 bytes): the type in the first 4 bytes, the payload at offset 8.
// Each payload has the same layout as the type's pointer-call storage, except Object: a
// Variant keeps the pointer and the id (the id stays readable once the object is gone), the
// pointer-call storage is the object pointer alone.
#pragma once

#include <cstdint>

#include "qjhost/host.h"
#include "variant/names.h"

namespace qjhost::detail {

class Object;
struct ArrayStore;
struct DictStore;
struct PackedStore;
class CallableCustom;

struct ObjectRep {
  Object *object;
  std::uint64_t id;
};

// A method callable has a method name and an object id; a custom one has no name and a pointer.
struct CallableRep {
  const NameEntry *method;
  union {
    std::uint64_t object;
    CallableCustom *custom;
  };
};

struct SignalRep {
  const NameEntry *name;
  std::uint64_t object;
};

struct PackedRep {
  void *reserved;      // always null
  PackedStore *store;  // null while empty; shared copy-on-write
};

struct Vector3iRep {
  std::int32_t x, y, z;
};

struct VariantRep {
  std::uint32_t type;
  std::uint32_t reserved;
  union Payload {
    bool b;
    std::int64_t i;
    double f;
    StringData *s;
    const NameEntry *n;
    Vector3iRep v3i;
    std::uint64_t rid;
    ObjectRep o;
    CallableRep c;
    SignalRep sig;
    ArrayStore *a;
    DictStore *d;
    PackedRep p;
    unsigned char bytes[16];
  } u;
};
static_assert(sizeof(VariantRep) == QGD_VARIANT_SIZE);
static_assert(offsetof(VariantRep, u) == 8);

inline VariantRep &rep(Value &v) {
  return *static_cast<VariantRep *>(v.raw());
}
inline const VariantRep &rep(const Value &v) {
  return *static_cast<const VariantRep *>(v.raw());
}
inline Type type_of(const Value &v) {
  return static_cast<Type>(rep(v).type);
}

// A Value living in storage the extension handed over (a constructed Variant).
inline Value &value_at(void *storage) {
  return *static_cast<Value *>(storage);
}
inline const Value &value_at(const void *storage) {
  return *static_cast<const Value *>(storage);
}

bool is_packed_type(Type type);

}  // namespace qjhost::detail
