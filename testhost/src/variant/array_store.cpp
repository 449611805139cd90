/*
 * Keeps the reference count behind Array values, copies arrays, and enforces the element type of
 * typed arrays. Each ArrayRef owns one count on a heap store, and the one that drops the last
 * count deletes it. push_back passes its element through validate_element, which may convert it in
 * place, and stores the result only on success. set_array_type has to run before elements or other
 * holders exist, because it does not check or convert anything already stored.
 */
#include "variant/array_store.h"

#include "base/prints.h"
#include "base/text.h"
#include "classdb/classdb.h"
#include "object/object.h"
#include "object/object_value.h"
#include "variant/convert.h"
#include "variant/dictionary_store.h"
#include "variant/rep.h"

namespace qjhost::detail {

// A new store starts with refs at 1, and that count belongs to this handle, so nothing is added
// here.
ArrayRef::ArrayRef() : store_(new ArrayStore()) {}

ArrayRef::ArrayRef(const ArrayRef &other) noexcept : store_(other.store_) {
  // Relaxed order is enough, since the source handle already holds a count and the store cannot go
  // away meanwhile.
  store_->refs.fetch_add(1, std::memory_order_relaxed);
}

ArrayRef &ArrayRef::operator=(const ArrayRef &other) noexcept {
  if (store_ != other.store_) {
    // `old` carries the previous store past the switch. With one holder the count goes 1, 2, 1,
    // and reaches 0 only when `old` is destroyed, after store_ points to the new store. Releasing
    // elements therefore cannot meet a half-assigned handle.
    ArrayRef old(*this);
    other.store_->refs.fetch_add(1, std::memory_order_relaxed);
    store_->refs.fetch_sub(1, std::memory_order_acq_rel);  // `old` still holds one
    store_ = other.store_;
  }
  return *this;
}

ArrayRef::~ArrayRef() {
  // Only one holder can see the count go from 1 to 0. The acquire-release order makes the other
  // holders' earlier writes visible before the delete.
  if (store_ && store_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete store_;
}

bool ArrayRef::push_back(Value element, const char *operation) {
  if (!validate_element(*store_, element, operation)) return false;
  store_->items.push_back(std::move(element));
  return true;
}

namespace {

Value duplicate_value(const Value &v, bool deep) {
  // A shallow copy keeps nested arrays and dictionaries shared with the source. A deep one
  // duplicates those two types, while other values, objects included, are copied as plain Values.
  if (!deep) return v;
  if (v.type() == QGD_TYPE_ARRAY) return make_value(ArrayRef::at(&rep(v).u).duplicate(true));
  if (v.type() == QGD_TYPE_DICTIONARY) return make_value(DictRef::at(&rep(v).u).duplicate(true));
  return v;
}

}  // namespace

ArrayRef ArrayRef::duplicate(bool deep) const {
  ArrayRef copy;
  // The type fields are copied directly and the elements go in without a new check, as the copy
  // takes over the source's type unchanged.
  copy.store_->typed = store_->typed;
  copy.store_->class_name = store_->class_name;
  copy.store_->script = store_->script;
  copy.store_->items.reserve(store_->items.size());
  for (const Value &item : store_->items) copy.store_->items.push_back(duplicate_value(item, deep));
  return copy;
}

bool validate_element(const ArrayStore &store, Value &element, const char *operation) {
  if (!store.is_typed()) return true;
  const Type have = element.type();
  if (have != store.typed) {
    // Null is accepted for object arrays only; a typed int array refuses it with the message
    // below.
    if (have == QGD_TYPE_NIL && store.typed == QGD_TYPE_OBJECT) return true;
    if (store.typed == QGD_TYPE_STRING && have == QGD_TYPE_STRING_NAME) {
      element = make_value(to_str(element));
      return true;
    }
    if (store.typed == QGD_TYPE_STRING_NAME && have == QGD_TYPE_STRING) {
      element = make_value(to_name(element));
      return true;
    }
    // Widening goes one way: int 3 becomes 3.0 in a float array, but a float offered to an int
    // array is refused.
    if (store.typed == QGD_TYPE_FLOAT && have == QGD_TYPE_INT) {
      element = Value(static_cast<double>(to_int(element)));
      return true;
    }
    QJH_ERROR(cat("Attempted to ", operation, " a variable of type '", type_name(have),
                  "' into a TypedArray of type '", type_name(store.typed), "'."),
              "validate", "core/variant/container_type_validate.h");
    return false;
  }
  if (store.typed != QGD_TYPE_OBJECT) return true;
  if (element.object_id() == 0) return true;  // null is fine
  // The id is not 0 here, so finding no object means the reference is stale, which is refused,
  // unlike null.
  Object *object = value_object(element);
  if (!object) {
    QJH_ERROR(cat("Attempted to ", operation,
                  " an invalid (previously freed?) object instance into a 'TypedArray'."),
              "validate_object", "core/variant/container_type_validate.h");
    return false;
  }
  // An object array without a class name takes any live object.
  if (store.class_name.empty()) return true;
  if (!classdb::is_parent_class(object->class_name(), store.class_name)) {
    QJH_ERROR(cat("Attempted to ", operation, " an object of type '", object->class_name().view(),
                  "' into a TypedArray, which does not inherit from '", store.class_name.view(), "'."),
              "validate_object", "core/variant/container_type_validate.h");
    return false;
  }
  return true;
}

bool set_array_type(ArrayStore &store, Type type, Name class_name, const Value &script) {
  const char *where = "set_typed";
  const char *file = "core/variant/array.cpp";
  if (!store.items.empty()) {
    QJH_ERROR("Type can only be set when array is empty.", where, file);
    return false;
  }
  if (store.refs.load(std::memory_order_acquire) > 1) {
    QJH_ERROR("Type can only be set when array has no more than one user.", where, file);
    return false;
  }
  if (store.is_typed()) {
    QJH_ERROR("Type can only be set once.", where, file);
    return false;
  }
  if (!class_name.empty() && type != QGD_TYPE_OBJECT) {
    QJH_ERROR("Class names can only be set for type OBJECT.", where, file);
    return false;
  }
  if (type < QGD_TYPE_NIL || type >= QGD_TYPE_MAX) {
    QJH_ERROR(
        cat("Index p_type = ", static_cast<int>(type), " is out of bounds (Variant::VARIANT_MAX = 39)."),
        where, file);
    return false;
  }
  // NIL passes the checks above if no class name is given, but leaves the store untyped, so a
  // later call can still set a type.
  store.typed = type;
  store.class_name = class_name;
  store.script = script;
  return true;
}

}  // namespace qjhost::detail
