// The non-template parts of the conversions.
#include "gdx/convert.h"

#include <array>
#include <mutex>
#include <string>

#include "gdx/api.h"
#include "gdx/string.h"

namespace gdx {
namespace detail {

// The returned pointer belongs to a static table, so callers must not free it. A value outside 0
// to QGD_TYPE_MAX - 1, QGD_TYPE_MAX included, gives "Variant" and never reaches the table.
const char *variant_type_name(qgd_variant_type type) {
  if (type < 0 || type >= QGD_TYPE_MAX) return "Variant";
  // The engine names its own types; each is asked once and kept, since the names never change.
  static std::array<std::string, QGD_TYPE_MAX> names;
  static std::once_flag asked;
  // Threads that arrive during the first fill wait for the whole table, so later reads need no
  // lock. If the fill throws, the flag stays unset and the next call fills again.
  std::call_once(asked, [] {
    for (int t = 0; t < QGD_TYPE_MAX; ++t) {
      alignas(8) unsigned char storage[QGD_STRING_SIZE];
      api().variant_get_type_name(static_cast<qgd_variant_type>(t), storage);
      names[t] = String::from_raw(storage).utf8();
      // Raw bytes have no destructor: the engine string built in them is released by hand, after
      // utf8() has copied its text.
      api().string_destroy(storage);
    }
  });
  return names[type].c_str();
}

// Decides by the stored type alone: a string holding "5" gives nullopt and is not parsed. No error
// is filled in here, unlike in strict_object, so the caller has to report the mismatch.
std::optional<std::int64_t> strict_int(const Variant &value) {
  switch (value.type()) {
    case QGD_TYPE_INT:
    case QGD_TYPE_FLOAT:
    case QGD_TYPE_BOOL:
      return value.to_int();
    default:
      return std::nullopt;
  }
}

std::optional<double> strict_float(const Variant &value) {
  switch (value.type()) {
    case QGD_TYPE_INT:
    case QGD_TYPE_FLOAT:
    case QGD_TYPE_BOOL:
      return value.to_float();
    default:
      return std::nullopt;
  }
}

// Two different empty results: nullopt with the error filled means a wrong type, while an engaged
// optional holding a null Object means nil was passed. A caller that refuses null must test the
// Object as well.
std::optional<Object> strict_object(const Variant &value, ConvertError &error) {
  const qgd_variant_type type = value.type();
  if (type == QGD_TYPE_NIL) return Object();
  if (type != QGD_TYPE_OBJECT) {
    type_error(error, QGD_TYPE_OBJECT);
    return std::nullopt;
  }
  // An object that is gone (freed, its id no longer names it) is null, as the engine passes it
  // to a native method on every call path.
  return value.to_object();
}

Object object_from_ptr(qgd_object_ptr ptr) {
  return ptr != nullptr ? Object(ptr) : Object();
}

qgd_object_ptr ref_get_object(const void *slot) {
  return api().ref_get_object(slot);
}

void ref_set_object(void *slot, qgd_object_ptr object) {
  api().ref_set_object(slot, object);
}

// Only object elements carry a class name; an INT element, for example, takes the last line and is
// typed by its variant type alone.
Array make_typed_array(const PropertyType &element) {
  if (element.type == QGD_TYPE_OBJECT) return Array::typed(QGD_TYPE_OBJECT, StringName(element.class_name));
  if (element.type == QGD_TYPE_NIL) return Array();  // Variant elements: untyped
  return Array::typed(element.type);
}

}  // namespace detail

std::optional<PackedByteArray> Convert<PackedByteArray>::from_variant(const Variant &v, ConvertError &e) {
  if (v.type() != QGD_TYPE_PACKED_BYTE_ARRAY) {
    detail::type_error(e, QGD_TYPE_PACKED_BYTE_ARRAY);
    return std::nullopt;
  }
  // The engine's converter builds the array straight into this storage, so the default
  // constructor's empty array is not made first. The cast is there because the converter takes its
  // source as a non-const pointer.
  PackedByteArray out{detail::Uninit{}};
  api().to_type[QGD_TYPE_PACKED_BYTE_ARRAY](out.raw(), const_cast<void *>(v.raw()));
  return out;
}

std::optional<Rid> Convert<Rid>::from_variant(const Variant &v, ConvertError &e) {
  if (v.type() != QGD_TYPE_RID) {
    detail::type_error(e, QGD_TYPE_RID);
    return std::nullopt;
  }
  Rid out;
  api().to_type[QGD_TYPE_RID](&out, const_cast<void *>(v.raw()));
  return out;
}

std::optional<Vector3i> Convert<Vector3i>::from_variant(const Variant &v, ConvertError &e) {
  if (v.type() != QGD_TYPE_VECTOR3I) {
    detail::type_error(e, QGD_TYPE_VECTOR3I);
    return std::nullopt;
  }
  Vector3i out;
  api().to_type[QGD_TYPE_VECTOR3I](&out, const_cast<void *>(v.raw()));
  return out;
}

}  // namespace gdx
