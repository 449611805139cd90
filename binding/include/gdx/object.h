// Engine objects: a non-owning handle (Object), an owning handle to a RefCounted object (Ref<T>),
// engine singletons, instantiation by class name and calls into script overrides.
// Handles are plain values: any thread may copy them; a call through one runs on the calling
// thread and is as thread-safe as the called method is.
#pragma once

#include <optional>
#include <string_view>
#include <type_traits>

#include "gdx/detail/class_slot.h"
#include "gdx/object_id.h"
#include "gdx/variant.h"

namespace gdx {

class Object {
 public:
  Object() = default;
  explicit Object(qgd_object_ptr ptr);  // reads the id from the engine
  Object(qgd_object_ptr ptr, ObjectId id) : ptr_(ptr), id_(id) {}
  static Object from_id(ObjectId id);  // null handle when no object has that id

  qgd_object_ptr ptr() const { return ptr_; }
  ObjectId id() const { return id_; }
  bool is_null() const { return ptr_ == nullptr; }
  explicit operator bool() const { return ptr_ != nullptr; }
  bool operator==(const Object &other) const { return ptr_ == other.ptr_ && id_ == other.id_; }

  bool is_alive() const;  // the id still names this object
  StringName class_name() const;
  bool is_class(const StringName &name) const;  // of that class or derived from it

  template <class... A>
  Variant call(const StringName &method, const A &...args) const {
    return call_checked(method, args...).value;
  }
  template <class... A>
  CallResult call_checked(const StringName &method, const A &...args) const {
    Variant self(*this);
    return detail::call_with(self, method, args...);
  }
  template <class... A>
  void call_deferred(const StringName &method, const A &...args) const {
    Variant self(*this);
    detail::call_with(self, GDX_NAME("call_deferred"), method, args...);
  }
  // Returns the engine's error code (0 when every connection was called).
  template <class... A>
  std::int64_t emit_signal(const StringName &signal, const A &...args) const {
    Variant self(*this);
    return detail::call_with(self, GDX_NAME("emit_signal"), signal, args...).value.to_int();
  }
  Array signal_connections(const StringName &signal) const;  // get_signal_connection_list

  bool has_script_method(const StringName &method) const;
  template <class... A>
  CallResult call_script_method(const StringName &method, const A &...args) const {
    const std::array<Variant, sizeof...(A)> values{Variant(args)...};
    std::array<qgd_const_variant_ptr, sizeof...(A)> pointers{};
    for (std::size_t i = 0; i < values.size(); ++i) pointers[i] = values[i].raw();
    return call_script_raw(method, pointers.data(), pointers.size());
  }
  CallResult call_script_raw(const StringName &method, const qgd_const_variant_ptr *args,
                             std::size_t count) const;

  Variant as_variant() const { return Variant(*this); }
  // Deletes a non-RefCounted object (Object.free() without the script-side checks).
  void destroy();

 private:
  qgd_object_ptr ptr_ = nullptr;
  ObjectId id_;
};

namespace detail {
// The C++ instance of an object of an extension class (or one derived from it), else null.
Extension *extension_of(qgd_object_ptr object, const ClassRecord *cls);
bool is_ref_counted(qgd_object_ptr object);
}  // namespace detail

// An owning handle to a RefCounted object, held as a Variant (copy = reference, release =
// unreference, deleted at 0 by the engine). For an extension class T, get() gives the C++
// instance; Ref<> (T = Object) is any RefCounted object. get() takes no bind: use it where the
// caller owns the state it touches (see gdx/instance.h for binds).
template <class T = Object>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  // Takes a reference to the object (the first reference of a new RefCounted object becomes its
  // owner). Null when the object is not a RefCounted of class T, or when no reference can be taken
  // (its count is 0: it is being deleted).
  static Ref from_object(const Object &object) {
    Ref ref;
    ref.assign(object.ptr());
    return ref;
  }
  // A new reference to an object of class T whose C++ instance the caller already holds under a
  // bind (so the object cannot be freed meanwhile): the class is not looked up again and the id
  // is not asked of the engine. Null when its count is already 0 (it is being deleted).
  static Ref from_bound(const Object &object, T *instance) {
    Ref ref;
    if (object.is_null() || instance == nullptr || !detail::is_ref_counted(object.ptr())) return ref;
    ref.object_ = object;
    ref.value_ = Variant(object);
    if (!ref.drop_if_dying()) ref.instance_ = instance;
    return ref;
  }
  static Ref from_variant(const Variant &value) {
    Ref ref;
    const Object object = value.to_object();
    if (ref.accepts(object.ptr())) {
      ref.value_ = value;
      ref.object_ = object;
      ref.settle();
    }
    return ref;
  }

  bool is_null() const { return object_.is_null(); }
  explicit operator bool() const { return !is_null(); }
  bool operator==(const Ref &other) const { return object_.ptr() == other.object_.ptr(); }
  const Object &object() const { return object_; }
  ObjectId id() const { return object_.id(); }
  const Variant &variant() const { return value_; }
  operator Variant() const { return value_; }
  void reset() { *this = Ref(); }

  template <class U = T>
  requires(!std::is_same_v<U, Object>) U *get() const { return instance_; }
  template <class U = T>
  requires(!std::is_same_v<U, Object>) U *operator->() const { return instance_; }
  template <class U = T>
  requires(!std::is_same_v<U, Object>) U &operator*() const { return *instance_; }

  // Whether an object of this pointer could be held (null counts as acceptable).
  static bool accepts(qgd_object_ptr ptr) {
    if (ptr == nullptr) return true;
    if (!detail::is_ref_counted(ptr)) return false;
    if constexpr (std::is_same_v<T, Object>) {
      return true;
    } else {
      return detail::extension_of(ptr, detail::ClassSlot<T>::record) != nullptr;
    }
  }

 private:
  void assign(qgd_object_ptr ptr) {
    if (ptr == nullptr || !detail::is_ref_counted(ptr)) return;
    Instance *instance = nullptr;
    if constexpr (!std::is_same_v<T, Object>) {
      // Looked up once: it is both the class check and the pointer kept.
      instance = static_cast<T *>(detail::extension_of(ptr, detail::ClassSlot<T>::record));
      if (instance == nullptr) return;
    }
    object_ = Object(ptr);
    value_ = Variant(object_);
    if (!drop_if_dying()) instance_ = instance;
  }
  // An object whose count is already 0 is being deleted, maybe on another thread: the engine
  // takes no reference then and the Variant holds null, and so is this handle.
  bool drop_if_dying() {
    if (object_.is_null() || value_.object_id() == object_.id().value) return false;
    value_ = Variant();
    object_ = Object();
    return true;
  }
  void settle() {
    drop_if_dying();
    resolve();
  }
  void resolve() {
    if constexpr (!std::is_same_v<T, Object>) {
      instance_ = object_.is_null()
                      ? nullptr
                      : static_cast<T *>(detail::extension_of(object_.ptr(), detail::ClassSlot<T>::record));
    }
  }

  Variant value_;
  Object object_;
  using Instance = std::conditional_t<std::is_same_v<T, Object>, void, T>;
  Instance *instance_ = nullptr;
};

// An engine singleton by name (the engine prints an error when there is none). Any thread.
Object singleton(const StringName &name);
// The same without the error: asks Engine.has_singleton first; null handle when absent.
Object singleton_if_present(const StringName &name);
// Engine.register_singleton / unregister_singleton (the engine prints its own errors, e.g. for a
// name taken already). Main thread.
void register_singleton(const StringName &name, const Object &object);
void unregister_singleton(const StringName &name);
// ClassDB.instantiate: a Ref (in the Variant) for RefCounted classes, else the new object,
// which the caller must free. Nil (and an engine error) when the class cannot be made.
Variant instantiate(const StringName &class_name);

// Calls a script's override of a virtual method declared by an extension class: nullopt when the
// object's script has no such method (or the call fails), so that the C++ default runs.
template <class... A>
std::optional<Variant> call_virtual(const Object &object, const StringName &method, const A &...args) {
  if (object.is_null() || !object.has_script_method(method)) return std::nullopt;
  CallResult result = object.call_script_method(method, args...);
  if (!result.ok()) return std::nullopt;
  return std::move(result.value);
}

}  // namespace gdx
