// The engine's Variant: 24 opaque bytes made, copied and released through the engine.
// A Variant copy of a String, StringName, Object, Array or Dictionary may be made and released on
// any thread; mutating one shared Array or Dictionary from two threads at once is not safe (as in
// the engine).
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "gdx/string.h"
#include "qgd_interface.h"

namespace gdx {

// A float as the nearest integer toward zero, held to the int range; NaN gives 0. Any thread.
std::int64_t saturating_int(double value);

class Array;
class Dictionary;
class Callable;
class PackedByteArray;
class Object;
struct Rid;
struct Vector3i;
struct CallResult;

namespace detail {
// Tag of the constructors that leave the storage for the engine to fill.
struct Uninit {};
}  // namespace detail

class Variant {
 public:
  Variant();  // nil
  Variant(std::nullptr_t) : Variant() {}
  Variant(bool value);
  template <std::integral I>
  requires(!std::same_as<I, bool>) Variant(I value) : Variant(static_cast<std::int64_t>(value), IntTag{}) {}
  Variant(double value);
  Variant(float value) : Variant(static_cast<double>(value)) {}
  Variant(const char *text);
  Variant(std::string_view text);
  Variant(const std::string &text) : Variant(std::string_view(text)) {}
  Variant(const String &value);
  Variant(const StringName &value);
  Variant(const Array &value);
  Variant(const Dictionary &value);
  Variant(const Callable &value);
  Variant(const PackedByteArray &value);
  Variant(const Object &value);  // null handle gives a null Object value
  Variant(const Rid &value);
  Variant(const Vector3i &value);
  template <class E>
  requires std::is_enum_v<E> Variant(E value) : Variant(static_cast<std::int64_t>(value), IntTag{}) {}
  template <class P>
  Variant(P *) = delete;  // no silent pointer-to-bool
  Variant(const Variant &other);
  Variant(Variant &&other) noexcept;
  Variant &operator=(const Variant &other);
  Variant &operator=(Variant &&other) noexcept;
  ~Variant();

  qgd_variant_type type() const;
  bool is_nil() const { return type() == QGD_TYPE_NIL; }
  bool booleanize() const;
  String stringify() const;
  std::int64_t hash() const;

  // Loose reads: the value when the type matches (int and float convert into each other, bool into
  // both, String and StringName into each other), else a neutral value (0, false, empty, null).
  bool to_bool() const;
  std::int64_t to_int() const;
  double to_float() const;
  String to_string() const;
  StringName to_string_name() const;
  Array to_array() const;
  Dictionary to_dictionary() const;
  Callable to_callable() const;
  Object to_object() const;         // null handle for a freed or absent object
  std::uint64_t object_id() const;  // the stored id, also once the object is gone; 0 otherwise

  // Strict conversion (the rules above, null only into Object handles, enums checked); nullopt
  // when it does not apply. Defined in gdx/convert.h.
  template <class T>
  std::optional<T> try_as() const;

  // A builtin method of the value by name, or Object.call on an object. A mutating method of a
  // value type (a packed array, say) changes this Variant's own value.
  template <class... A>
  Variant call(const StringName &method, const A &...args);
  template <class... A>
  CallResult call_checked(const StringName &method, const A &...args);

  bool operator==(const Variant &other) const;  // the engine's == operator
  bool operator!=(const Variant &other) const { return !(*this == other); }

  void *raw() { return storage_; }
  const void *raw() const { return storage_; }
  static const Variant &from_raw(const void *raw) { return *static_cast<const Variant *>(raw); }
  static Variant &from_raw(void *raw) { return *static_cast<Variant *>(raw); }
  // Replaces a constructed engine Variant with a copy of this one.
  void assign_to(void *constructed_variant) const;

 private:
  struct IntTag {};
  Variant(std::int64_t value, IntTag);

  alignas(8) unsigned char storage_[QGD_VARIANT_SIZE];
};

struct CallResult {
  Variant value;
  qgd_call_error error{QGD_CALL_OK, 0, 0};
  bool ok() const { return error.error == QGD_CALL_OK; }
};

// The arguments of a call the engine makes into the binding: a view of the engine's array of
// argument pointers (nothing is copied). Valid for the length of the call.
class Args {
 public:
  Args() = default;
  Args(const qgd_const_variant_ptr *args, std::size_t count) : args_(args), count_(count) {}
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  const Variant &operator[](std::size_t i) const { return Variant::from_raw(args_[i]); }

  class iterator {
   public:
    using value_type = Variant;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    explicit iterator(const qgd_const_variant_ptr *at) : at_(at) {}
    const Variant &operator*() const { return Variant::from_raw(*at_); }
    iterator &operator++() {
      ++at_;
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++at_;
      return old;
    }
    bool operator==(const iterator &other) const = default;

   private:
    const qgd_const_variant_ptr *at_ = nullptr;
  };
  iterator begin() const { return iterator(args_); }
  iterator end() const { return iterator(args_ + count_); }

 private:
  const qgd_const_variant_ptr *args_ = nullptr;
  std::size_t count_ = 0;
};

void format_append(std::string &out, const Variant &value);  // its str()

namespace detail {
// variant_call with a prepared argument list; r_error may be null.
CallResult call_variant(Variant &self, const StringName &method, const qgd_const_variant_ptr *args,
                        std::size_t count);

// One argument of a call as the engine takes it: a Variant is passed in place, any other value
// as a Variant made for the call.
template <class A>
struct CallArg {
  explicit CallArg(const A &arg) : value(arg) {}
  const void *raw() const { return value.raw(); }
  Variant value;
};
template <>
struct CallArg<Variant> {
  explicit CallArg(const Variant &arg) : value(arg) {}
  const void *raw() const { return value.raw(); }
  const Variant &value;
};

template <class... A>
CallResult call_with(Variant &self, const StringName &method, const A &...args) {
  const std::tuple<CallArg<A>...> held{CallArg<A>(args)...};
  const std::array<qgd_const_variant_ptr, sizeof...(A)> pointers = std::apply(
      [](const auto &...arg) { return std::array<qgd_const_variant_ptr, sizeof...(A)>{arg.raw()...}; }, held);
  return call_variant(self, method, pointers.data(), pointers.size());
}
}  // namespace detail

template <class... A>
Variant Variant::call(const StringName &method, const A &...args) {
  return detail::call_with(*this, method, args...).value;
}

template <class... A>
CallResult Variant::call_checked(const StringName &method, const A &...args) {
  return detail::call_with(*this, method, args...);
}

}  // namespace gdx
