// How each C++ type crosses the engine boundary: its property info (type, class name, hint,
// usage, metadata), strict conversion from a Variant, conversion to a Variant, and the
// pointer-call encoding. Used by the call thunks, registration and Variant::try_as.
// Pure conversions: any thread (as safe as the values converted).
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "gdx/callable.h"
#include "gdx/containers.h"
#include "gdx/detail/class_record.h"
#include "gdx/enum.h"
#include "gdx/object.h"
#include "gdx/plain_types.h"

namespace gdx {

// A parameter that must hold an object: a call with null or a freed object (which arrives as
// null) is refused with an engine error before the method runs. H is Object or Ref<T>.
template <class H>
struct NotNull {
  H value;
  const H &get() const { return value; }
  operator const H &() const { return value; }
  const H &operator->() const requires(!std::is_same_v<H, Object>) { return value; }
};

// Why a conversion did not apply.
struct ConvertError {
  enum class Kind : std::uint8_t { none, type, enum_value, null };
  Kind kind = Kind::none;
  qgd_variant_type expected = QGD_TYPE_NIL;
  std::int64_t value = 0;               // the refused integer, for enum_value
  std::string (*describe)() = nullptr;  // "invalid JobPriority variant", for enum_value
};

template <class T>
struct Convert;  // specialised below for every supported type

namespace detail {
// "int", "String", "Array", ...: the class reference's spelling of a variant type.
const char *variant_type_name(qgd_variant_type type);
// Strict numeric reads shared by the numeric conversions.
std::optional<std::int64_t> strict_int(const Variant &value);
std::optional<double> strict_float(const Variant &value);
// The object in an Object value checked against the object table: null (no error) for nil, a
// null object or one that is gone; a type error for anything else.
std::optional<Object> strict_object(const Variant &value, ConvertError &error);
Object object_from_ptr(qgd_object_ptr ptr);
// A Ref's pointer-call slot.
qgd_object_ptr ref_get_object(const void *slot);
void ref_set_object(void *slot, qgd_object_ptr object);
// An empty array typed for elements of this type.
Array make_typed_array(const PropertyType &element);

template <class T>
PropertyType describe_of() {
  return Convert<T>::describe();
}

inline PropertyType simple_type(qgd_variant_type type, qgd_arg_metadata meta = QGD_ARG_META_NONE) {
  PropertyType t;
  t.type = type;
  t.meta = meta;
  return t;
}

inline bool type_error(ConvertError &error, qgd_variant_type expected) {
  error.kind = ConvertError::Kind::type;
  error.expected = expected;
  return false;
}

template <class T>
void assign_constructed(void *ret, const T &value) {
  *static_cast<T *>(ret) = value;
}
}  // namespace detail

template <>
struct Convert<bool> {
  static detail::PropertyType describe() { return detail::simple_type(QGD_TYPE_BOOL); }
  static std::optional<bool> from_variant(const Variant &v, ConvertError &e) {
    if (v.type() == QGD_TYPE_BOOL) return v.to_bool();
    detail::type_error(e, QGD_TYPE_BOOL);
    return std::nullopt;
  }
  static Variant to_variant(bool v) { return Variant(v); }
  static bool from_ptr(const void *p, ConvertError &) { return *static_cast<const qgd_bool *>(p) != 0; }
  static void to_ptr(bool v, void *ret) { *static_cast<qgd_bool *>(ret) = v ? 1 : 0; }
};

template <std::integral I>
requires(!std::same_as<I, bool>) struct Convert<I> {
  static constexpr qgd_arg_metadata meta() {
    if constexpr (std::is_signed_v<I>) {
      switch (sizeof(I)) {
        case 1:
          return QGD_ARG_META_INT_IS_INT8;
        case 2:
          return QGD_ARG_META_INT_IS_INT16;
        case 4:
          return QGD_ARG_META_INT_IS_INT32;
        default:
          return QGD_ARG_META_INT_IS_INT64;
      }
    } else {
      switch (sizeof(I)) {
        case 1:
          return QGD_ARG_META_INT_IS_UINT8;
        case 2:
          return QGD_ARG_META_INT_IS_UINT16;
        case 4:
          return QGD_ARG_META_INT_IS_UINT32;
        default:
          return QGD_ARG_META_INT_IS_UINT64;
      }
    }
  }
  static detail::PropertyType describe() { return detail::simple_type(QGD_TYPE_INT, meta()); }
  static std::optional<I> from_variant(const Variant &v, ConvertError &e) {
    if (auto value = detail::strict_int(v)) return static_cast<I>(*value);
    detail::type_error(e, QGD_TYPE_INT);
    return std::nullopt;
  }
  static Variant to_variant(I v) { return Variant(static_cast<std::int64_t>(v)); }
  static I from_ptr(const void *p, ConvertError &) {
    return static_cast<I>(*static_cast<const std::int64_t *>(p));
  }
  static void to_ptr(I v, void *ret) { *static_cast<std::int64_t *>(ret) = static_cast<std::int64_t>(v); }
};

template <std::floating_point F>
struct Convert<F> {
  static detail::PropertyType describe() {
    return detail::simple_type(QGD_TYPE_FLOAT,
                               sizeof(F) == 4 ? QGD_ARG_META_REAL_IS_FLOAT : QGD_ARG_META_REAL_IS_DOUBLE);
  }
  static std::optional<F> from_variant(const Variant &v, ConvertError &e) {
    if (auto value = detail::strict_float(v)) return static_cast<F>(*value);
    detail::type_error(e, QGD_TYPE_FLOAT);
    return std::nullopt;
  }
  static Variant to_variant(F v) { return Variant(static_cast<double>(v)); }
  static F from_ptr(const void *p, ConvertError &) { return static_cast<F>(*static_cast<const double *>(p)); }
  static void to_ptr(F v, void *ret) { *static_cast<double *>(ret) = static_cast<double>(v); }
};

// Engine values stored whole in the pointer-call slot (String, Array, Callable, ...).
template <class T, qgd_variant_type Type>
struct ConvertBuiltin {
  static detail::PropertyType describe() { return detail::simple_type(Type); }
  static Variant to_variant(const T &v) { return Variant(v); }
  static T from_ptr(const void *p, ConvertError &) { return *static_cast<const T *>(p); }
  static void to_ptr(const T &v, void *ret) { detail::assign_constructed(ret, v); }
};

template <>
struct Convert<String> : ConvertBuiltin<String, QGD_TYPE_STRING> {
  static std::optional<String> from_variant(const Variant &v, ConvertError &e) {
    const qgd_variant_type t = v.type();
    if (t == QGD_TYPE_STRING || t == QGD_TYPE_STRING_NAME) return v.to_string();
    detail::type_error(e, QGD_TYPE_STRING);
    return std::nullopt;
  }
};

template <>
struct Convert<StringName> : ConvertBuiltin<StringName, QGD_TYPE_STRING_NAME> {
  static std::optional<StringName> from_variant(const Variant &v, ConvertError &e) {
    const qgd_variant_type t = v.type();
    if (t == QGD_TYPE_STRING || t == QGD_TYPE_STRING_NAME) return v.to_string_name();
    detail::type_error(e, QGD_TYPE_STRING_NAME);
    return std::nullopt;
  }
};

template <>
struct Convert<Array> : ConvertBuiltin<Array, QGD_TYPE_ARRAY> {
  static std::optional<Array> from_variant(const Variant &v, ConvertError &e) {
    if (v.type() == QGD_TYPE_ARRAY) return v.to_array();
    detail::type_error(e, QGD_TYPE_ARRAY);
    return std::nullopt;
  }
};

template <>
struct Convert<Dictionary> : ConvertBuiltin<Dictionary, QGD_TYPE_DICTIONARY> {
  static std::optional<Dictionary> from_variant(const Variant &v, ConvertError &e) {
    if (v.type() == QGD_TYPE_DICTIONARY) return v.to_dictionary();
    detail::type_error(e, QGD_TYPE_DICTIONARY);
    return std::nullopt;
  }
};

template <>
struct Convert<Callable> : ConvertBuiltin<Callable, QGD_TYPE_CALLABLE> {
  static std::optional<Callable> from_variant(const Variant &v, ConvertError &e) {
    if (v.type() == QGD_TYPE_CALLABLE) return v.to_callable();
    detail::type_error(e, QGD_TYPE_CALLABLE);
    return std::nullopt;
  }
};

template <>
struct Convert<PackedByteArray> : ConvertBuiltin<PackedByteArray, QGD_TYPE_PACKED_BYTE_ARRAY> {
  static std::optional<PackedByteArray> from_variant(const Variant &v, ConvertError &e);
};

template <>
struct Convert<Rid> : ConvertBuiltin<Rid, QGD_TYPE_RID> {
  static std::optional<Rid> from_variant(const Variant &v, ConvertError &e);
};

template <>
struct Convert<Vector3i> : ConvertBuiltin<Vector3i, QGD_TYPE_VECTOR3I> {
  static std::optional<Vector3i> from_variant(const Variant &v, ConvertError &e);
};

// Any value: a Variant parameter takes whatever it is given.
template <>
struct Convert<Variant> {
  static detail::PropertyType describe() {
    detail::PropertyType t = detail::simple_type(QGD_TYPE_NIL);
    t.usage = QGD_USAGE_DEFAULT | QGD_USAGE_NIL_IS_VARIANT;
    return t;
  }
  static std::optional<Variant> from_variant(const Variant &v, ConvertError &) { return v; }
  static Variant to_variant(const Variant &v) { return v; }
  static Variant from_ptr(const void *p, ConvertError &) { return Variant::from_raw(p); }
  static void to_ptr(const Variant &v, void *ret) { v.assign_to(ret); }
};

// A bare object pointer in pointer calls. As a return it carries no reference: a typed script
// call receives it into an Object Variant that only refreshes the id and then releases what it
// holds, so a RefCounted object returned this way loses a reference it never had. Return those
// as Ref<T> (through ref_set_object) or as a Variant.
template <>
struct Convert<Object> {
  static detail::PropertyType describe() {
    detail::PropertyType t = detail::simple_type(QGD_TYPE_OBJECT);
    t.class_name = "Object";
    return t;
  }
  static std::optional<Object> from_variant(const Variant &v, ConvertError &e) {
    return detail::strict_object(v, e);
  }
  static Variant to_variant(const Object &v) { return Variant(v); }
  static Object from_ptr(const void *p, ConvertError &) {
    return detail::object_from_ptr(*static_cast<const qgd_object_ptr *>(p));
  }
  static void to_ptr(const Object &v, void *ret) { *static_cast<qgd_object_ptr *>(ret) = v.ptr(); }
};

namespace detail {
// The registered name of an extension class, "RefCounted" for Ref<> of any class.
template <class T>
std::string ref_class_name() {
  if constexpr (std::is_same_v<T, Object>) {
    return "RefCounted";
  } else {
    const ClassRecord *record = ClassSlot<T>::record;
    return record != nullptr ? record->name : std::string("RefCounted");
  }
}
}  // namespace detail

template <class T>
struct Convert<Ref<T>> {
  static detail::PropertyType describe() {
    detail::PropertyType t = detail::simple_type(QGD_TYPE_OBJECT);
    t.class_name = detail::ref_class_name<T>();
    return t;
  }
  static std::optional<Ref<T>> from_variant(const Variant &v, ConvertError &e) {
    std::optional<Object> object = detail::strict_object(v, e);
    if (!object) return std::nullopt;
    if (!Ref<T>::accepts(object->ptr())) {
      detail::type_error(e, QGD_TYPE_OBJECT);
      return std::nullopt;
    }
    return Ref<T>::from_variant(v);
  }
  static Variant to_variant(const Ref<T> &v) { return v.variant(); }
  static Ref<T> from_ptr(const void *p, ConvertError &) {
    return Ref<T>::from_object(detail::object_from_ptr(detail::ref_get_object(p)));
  }
  static void to_ptr(const Ref<T> &v, void *ret) { detail::ref_set_object(ret, v.object().ptr()); }
};

template <class H>
struct Convert<NotNull<H>> {
  static detail::PropertyType describe() {
    detail::PropertyType t = Convert<H>::describe();
    t.meta = QGD_ARG_META_OBJECT_IS_REQUIRED;
    t.required = true;
    return t;
  }
  static std::optional<NotNull<H>> from_variant(const Variant &v, ConvertError &e) {
    std::optional<H> held = Convert<H>::from_variant(v, e);
    if (!held) return std::nullopt;
    if (held->is_null()) {
      e.kind = ConvertError::Kind::null;
      e.expected = QGD_TYPE_OBJECT;
      return std::nullopt;
    }
    return NotNull<H>{std::move(*held)};
  }
  static Variant to_variant(const NotNull<H> &v) { return Convert<H>::to_variant(v.value); }
  static NotNull<H> from_ptr(const void *p, ConvertError &e) {
    NotNull<H> out{Convert<H>::from_ptr(p, e)};
    if (out.value.is_null()) {
      e.kind = ConvertError::Kind::null;
      e.expected = QGD_TYPE_OBJECT;
    }
    return out;
  }
  static void to_ptr(const NotNull<H> &v, void *ret) { Convert<H>::to_ptr(v.value, ret); }
};

template <ScriptEnum E>
struct Convert<E> {
  static detail::PropertyType describe() {
    detail::PropertyType t = detail::simple_type(QGD_TYPE_INT);
    t.class_name = enum_script_name<E>();
    t.enum_name = t.class_name;
    t.hint_string = enum_hint_string<E>();
    t.hint = t.hint_string.empty() ? QGD_HINT_NONE : QGD_HINT_ENUM;
    t.usage = QGD_USAGE_DEFAULT | QGD_USAGE_CLASS_IS_ENUM;
    return t;
  }
  static std::optional<E> from_variant(const Variant &v, ConvertError &e) {
    static_assert(EnumTraits<E>::scripts_pass_in, "this enum is only handed out: scripts cannot pass it in");
    const std::optional<std::int64_t> value = detail::strict_int(v);
    if (!value) {
      detail::type_error(e, QGD_TYPE_INT);
      return std::nullopt;
    }
    return checked(*value, e);
  }
  static Variant to_variant(E v) { return Variant(static_cast<std::int64_t>(v)); }
  static E from_ptr(const void *p, ConvertError &e) {
    static_assert(EnumTraits<E>::scripts_pass_in, "this enum is only handed out: scripts cannot pass it in");
    return checked(*static_cast<const std::int64_t *>(p), e).value_or(E{});
  }
  static void to_ptr(E v, void *ret) { *static_cast<std::int64_t *>(ret) = static_cast<std::int64_t>(v); }

 private:
  static std::optional<E> checked(std::int64_t value, ConvertError &e) {
    if (std::optional<E> out = enum_from_int<E>(value)) return out;
    e.kind = ConvertError::Kind::enum_value;
    e.expected = QGD_TYPE_INT;
    e.value = value;
    e.describe = &enum_conversion_error<E>;
    return std::nullopt;
  }
};

template <class T>
struct Convert<TypedArray<T>> {
  static detail::PropertyType describe() {
    const detail::PropertyType element = Convert<T>::describe();
    detail::PropertyType t = detail::simple_type(QGD_TYPE_ARRAY);
    t.hint = QGD_HINT_ARRAY_TYPE;
    t.hint_string =
        element.type == QGD_TYPE_OBJECT ? element.class_name : detail::variant_type_name(element.type);
    return t;
  }
  static std::optional<TypedArray<T>> from_variant(const Variant &v, ConvertError &e) {
    if (v.type() != QGD_TYPE_ARRAY) {
      detail::type_error(e, QGD_TYPE_ARRAY);
      return std::nullopt;
    }
    return TypedArray<T>(v.to_array());
  }
  static Variant to_variant(const TypedArray<T> &v) { return Variant(static_cast<const Array &>(v)); }
  static TypedArray<T> from_ptr(const void *p, ConvertError &) { return TypedArray<T>(Array::from_raw(p)); }
  static void to_ptr(const TypedArray<T> &v, void *ret) { detail::assign_constructed<Array>(ret, v); }
};

template <class T>
TypedArray<T>::TypedArray() : Array(detail::make_typed_array(Convert<T>::describe())) {}

// Strict conversion.
template <class T>
std::optional<T> Variant::try_as() const {
  ConvertError error;
  return Convert<std::decay_t<T>>::from_variant(*this, error);
}

}  // namespace gdx
