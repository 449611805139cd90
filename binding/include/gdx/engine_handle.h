// A handle to an object of one named engine class (RenderingDevice, RDShaderFile, ...), for
// parameters, results and virtuals whose class the engine should see by name. It holds the
// object as a Variant, so a RefCounted object stays referenced while the handle lives.
// Plain value: any thread may copy it; calls through it are as thread-safe as the called method.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>

#include "gdx/convert.h"

namespace gdx {

// A class name usable as a template argument: EngineHandle<"RenderingDevice", false>.
template <std::size_t N>
struct ClassLiteral {
  char text[N]{};
  constexpr ClassLiteral(const char (&name)[N]) { std::copy_n(name, N, text); }
};

// Counted tells how the pointer call passes the object: true for RefCounted classes (a Ref
// slot), false for plain objects (the object pointer).
template <ClassLiteral Name, bool Counted>
class EngineHandle {
 public:
  EngineHandle() = default;
  // Null unless the value holds an object of the class (or one derived from it).
  static EngineHandle from_variant(const Variant &value) {
    EngineHandle handle;
    const Object object = value.to_object();
    if (!object.is_null() && object.is_class(StringName(Name.text))) handle.value_ = value;
    return handle;
  }

  bool is_null() const { return value_.to_object().is_null(); }
  Object object() const { return value_.to_object(); }
  const Variant &variant() const { return value_; }

 private:
  Variant value_;
};

template <ClassLiteral Name, bool Counted>
struct Convert<EngineHandle<Name, Counted>> {
  using Handle = EngineHandle<Name, Counted>;
  static detail::PropertyType describe() {
    detail::PropertyType t = detail::simple_type(QGD_TYPE_OBJECT);
    t.class_name = Name.text;
    return t;
  }
  static std::optional<Handle> from_variant(const Variant &v, ConvertError &e) {
    std::optional<Object> object = detail::strict_object(v, e);
    if (!object) return std::nullopt;
    if (object->is_null()) return Handle();
    Handle handle = Handle::from_variant(v);
    if (handle.is_null()) {
      detail::type_error(e, QGD_TYPE_OBJECT);
      return std::nullopt;
    }
    return handle;
  }
  static Variant to_variant(const Handle &v) { return v.variant(); }
  static Handle from_ptr(const void *p, ConvertError &) {
    const qgd_object_ptr ptr = Counted ? detail::ref_get_object(p) : *static_cast<const qgd_object_ptr *>(p);
    return Handle::from_variant(Variant(detail::object_from_ptr(ptr)));
  }
  static void to_ptr(const Handle &v, void *ret) {
    if constexpr (Counted) {
      detail::ref_set_object(ret, v.object().ptr());
    } else {
      *static_cast<qgd_object_ptr *>(ret) = v.object().ptr();
    }
  }
};

}  // namespace gdx
