/*
 * Copies and releases a Variant's payload according to its type tag. Counted payloads are built
 * with placement new through their handle class and released by calling its destructor directly,
 * while plain values are copied as raw bytes and need no release. For objects, the top bit of the
 * stored id decides whether a reference is counted.
 */
#include "variant/payload.h"

#include <cstring>

#include "callable/callable.h"
#include "object/delete.h"
#include "object/ref_counted.h"
#include "variant/array_store.h"
#include "variant/dictionary_store.h"
#include "variant/packed_store.h"
#include "variant/strings.h"

namespace qjhost::detail {

bool is_packed_type(Type type) {
  // This relies on the packed types being consecutive in the enum, and it includes kinds that
  // packed_type_supported refuses.
  return type >= QGD_TYPE_PACKED_BYTE_ARRAY && type <= QGD_TYPE_PACKED_VECTOR4_ARRAY;
}

void variant_copy(VariantRep &dst, const VariantRep &src) {
  dst.type = src.type;
  dst.reserved = 0;
  const auto type = static_cast<Type>(src.type);
  switch (type) {
    case QGD_TYPE_STRING:
      // The destination is uninitialized, so a handle is constructed here; assignment would try to
      // release garbage as an old payload.
      new (&dst.u) Str(Str::at(&src.u));
      return;
    case QGD_TYPE_OBJECT: {
      dst.u.o = src.u.o;
      // The stored id says whether it is RefCounted: a freed plain object must not be touched.
      if (src.u.o.object && (src.u.o.id >> 63)) {
        if (!static_cast<RefCounted *>(src.u.o.object)->reference()) dst.u.o = ObjectRep{nullptr, 0};
      }
      return;
    }
    case QGD_TYPE_CALLABLE:
      new (&dst.u) CallableVal(CallableVal::at(&src.u));
      return;
    case QGD_TYPE_ARRAY:
      new (&dst.u) ArrayRef(ArrayRef::at(&src.u));
      return;
    case QGD_TYPE_DICTIONARY:
      new (&dst.u) DictRef(DictRef::at(&src.u));
      return;
    default:
      if (is_packed_type(type)) {
        new (&dst.u) PackedVal(PackedVal::at(&src.u));
        return;
      }
      std::memcpy(&dst.u, &src.u, sizeof(dst.u));  // plain values, StringName, Signal, RID
      return;
  }
}

void variant_clear(VariantRep &v) {
  const auto type = static_cast<Type>(v.type);
  switch (type) {
    case QGD_TYPE_STRING:
      Str::at(&v.u).~Str();
      break;
    case QGD_TYPE_OBJECT: {
      ObjectRep held = v.u.o;
      // The Variant turns nil before the reference is given up, so code run by the object's
      // deletion cannot reach the dying object through it.
      variant_init_nil(v);
      if (held.object && (held.id >> 63)) {
        auto *ref = static_cast<RefCounted *>(held.object);
        if (ref->unreference()) delete_object(ref);
      }
      return;
    }
    case QGD_TYPE_CALLABLE:
      CallableVal::at(&v.u).~CallableVal();
      break;
    case QGD_TYPE_ARRAY:
      ArrayRef::at(&v.u).~ArrayRef();
      break;
    case QGD_TYPE_DICTIONARY:
      DictRef::at(&v.u).~DictRef();
      break;
    default:
      if (is_packed_type(type)) PackedVal::at(&v.u).~PackedVal();
      break;
  }
  // Nil holds nothing, so clearing the same Variant again, as a later destructor does, releases
  // nothing twice.
  variant_init_nil(v);
}

}  // namespace qjhost::detail
