/*
 * Puts object pointers into Variants and gets them back out. The pointer is stored together with
 * the object's id, which later tells whether it may still be followed. holding() takes no
 * reference itself: object_value() acquires one first, adopt_object_value() uses the caller's.
 */
#include "object/object_value.h"

#include "object/object_db.h"
#include "object/ref_counted.h"
#include "variant/rep.h"

namespace qjhost::detail {

namespace {

Value holding(Object *object) {
  Value v;
  VariantRep &r = rep(v);
  r.type = QGD_TYPE_OBJECT;
  r.u.o = ObjectRep{object, object ? object->id() : 0};
  return v;
}

}  // namespace

Value object_value(Object *object) {
  if (RefCounted *ref = as_ref_counted(object)) {
    if (!ref->init_ref()) return holding(nullptr);
  }
  return holding(object);
}

Value adopt_object_value(Object *object) {
  return holding(object);
}

Object *value_object(const Value &value) {
  if (value.type() != QGD_TYPE_OBJECT) return nullptr;
  const ObjectRep &o = rep(value).u.o;
  if (!o.object) return nullptr;
  if (o.id >> 63) return o.object;  // a RefCounted held by a Variant is alive
  // Compares addresses without touching the object, which may be freed.
  return object_db::get(o.id) == o.object ? o.object : nullptr;
}

Object *value_object_unchecked(const Value &value) {
  return value.type() == QGD_TYPE_OBJECT ? rep(value).u.o.object : nullptr;
}

}  // namespace qjhost::detail
