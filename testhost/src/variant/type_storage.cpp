/*
 * Converts between Values and the raw storage of pointer calls. type_from_value and type_to_value
 * are the two directions; default construction and copying are built on them, and TypeBox ties
 * storage to a scope. Nil stands for a whole Variant, while Object and bool are written
 * separately. Other types pass through a temporary VariantRep, whose payload has the same layout
 * as the storage.
 */
#include "variant/type_storage.h"

#include <cstring>

#include "object/object_value.h"
#include "variant/convert.h"
#include "variant/packed_store.h"
#include "variant/payload.h"
#include "variant/rep.h"

namespace qjhost::detail {

std::size_t type_storage_size(Type type) {
  switch (type) {
    case QGD_TYPE_NIL:
      return QGD_VARIANT_SIZE;
    case QGD_TYPE_BOOL:
      return 1;
    case QGD_TYPE_INT:
    case QGD_TYPE_FLOAT:
    case QGD_TYPE_STRING:
    case QGD_TYPE_STRING_NAME:
    case QGD_TYPE_RID:
    case QGD_TYPE_OBJECT:
    case QGD_TYPE_DICTIONARY:
    case QGD_TYPE_ARRAY:
      return 8;
    case QGD_TYPE_VECTOR3I:
      return QGD_VECTOR3I_SIZE;
    case QGD_TYPE_CALLABLE:
    case QGD_TYPE_SIGNAL:
      return 16;
    default:
      return is_packed_type(type) ? QGD_PACKED_ARRAY_SIZE : 0;
  }
}

void type_from_value(Type type, void *storage, const Value &v) {
  if (type == QGD_TYPE_NIL) {
    new (storage) Value(v);
    return;
  }
  // Only the bare pointer is stored, without a reference, so something else must keep the object
  // alive; type_destroy accordingly releases nothing for it.
  if (type == QGD_TYPE_OBJECT) {
    *static_cast<Object **>(storage) = value_object(v);
    return;
  }
  if (type == QGD_TYPE_BOOL) {
    *static_cast<qgd_bool *>(storage) = to_bool(v) ? 1 : 0;
    return;
  }
  Value converted = convert(v, type);
  // A VariantRep has no destructor that releases its payload, so the reference added by
  // variant_copy passes to the storage with the bytes.
  VariantRep copy;
  variant_copy(copy, rep(converted));
  std::memcpy(storage, &copy.u, type_storage_size(type));  // the storage takes over the copy
}

Value type_to_value(Type type, const void *storage) {
  switch (type) {
    case QGD_TYPE_NIL:
      return value_at(storage);
    case QGD_TYPE_OBJECT:
      return object_value(*static_cast<Object *const *>(storage));
    case QGD_TYPE_BOOL:
      return Value(*static_cast<const qgd_bool *>(storage) != 0);
    default: {
      Value v;
      VariantRep source;
      // Clears the whole payload first, because an 8-byte type fills only half of it and
      // variant_copy may copy all 16 bytes.
      variant_init_nil(source);
      source.type = type;
      std::memcpy(&source.u, storage, type_storage_size(type));
      variant_copy(rep(v), source);  // copies (adds references); `source` is only a view
      return v;
    }
  }
}

void type_construct_default(Type type, void *storage) {
  type_from_value(type, storage, default_value(type));
}

void type_copy(Type type, void *storage, const void *from) {
  // The temporary Value holds its own reference while the new storage is built, then drops it,
  // leaving the source as it was.
  type_from_value(type, storage, type_to_value(type, from));
}

void type_destroy(Type type, void *storage) {
  switch (type) {
    case QGD_TYPE_NIL:
      value_at(storage).~Value();
      return;
    case QGD_TYPE_OBJECT:
    case QGD_TYPE_BOOL:
      return;
    default: {
      VariantRep owner;
      variant_init_nil(owner);
      owner.type = type;
      // The references move into owner and are released there, so the storage counts as
      // uninitialized afterwards and must not be destroyed twice.
      std::memcpy(&owner.u, storage, type_storage_size(type));
      variant_clear(owner);
      return;
    }
  }
}

TypeBox::TypeBox(Type type) : type_(type) {
  // data_ has the size of a Variant, the largest storage a type can need here.
  type_construct_default(type, data_);
}

TypeBox::TypeBox(Type type, const Value &v) : type_(type) {
  type_from_value(type, data_, v);
}

TypeBox::~TypeBox() {
  type_destroy(type_, data_);
}

}  // namespace qjhost::detail
