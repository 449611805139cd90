// Declaring an extension class once, with static registration items that the binding registers
// with the engine at the class's level (and unregisters, in reverse order, at its
// deinitialization):
//
//   class JobVersion : public gdx::Extension {
//    public:
//     gdx::String version() const { return "0.1.0-rc.3"; }
//   };
//
//   GDX_CLASS(JobVersion, "RefCounted", gdx::Level::Core)
//       .instantiable()
//       .doc("Reports the library's version.", "Longer description ...")
//       .method<&JobVersion::version>("version")
//       .doc("The version the library was built from, e.g. 1.2.3-rc.1.");
//
// Each item (method, virtual, signal, property, constant) takes the chained options that follow
// it (.doc, .defaults, .unbound, .not_null, .usage, .hint, .typed, .doc_default) until the next
// item. A method returns a RefCounted object as Ref<T> or as a Variant, never as a bare Object.
// Methods: const members share the object for the length of a script call, other members take
// it exclusively, static functions take nothing; .unbound() takes nothing either.
// Defining runs on the loading thread (static initialization) or the main thread before the
// class's level is initialized.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "gdx/convert.h"
#include "gdx/detail/class_record.h"
#include "gdx/detail/method_traits.h"
#include "gdx/detail/thunks.h"
#include "gdx/instance.h"

namespace gdx {

namespace detail {

template <class T>
DefaultValue to_default(const T &value) {
  using D = std::decay_t<T>;
  if constexpr (std::is_same_v<D, std::nullptr_t>) {
    return std::monostate{};
  } else if constexpr (std::is_same_v<D, bool>) {
    return value;
  } else if constexpr (std::is_integral_v<D> || std::is_enum_v<D>) {
    return static_cast<std::int64_t>(value);
  } else if constexpr (std::is_floating_point_v<D>) {
    return static_cast<double>(value);
  } else {
    static_assert(std::is_convertible_v<const T &, std::string>,
                  "defaults are null, bool, int, float or text");
    return std::string(value);
  }
}

template <class Tuple, std::size_t... I>
std::vector<Describe> describe_all(std::index_sequence<I...>) {
  return {&describe_of<std::tuple_element_t<I, Tuple>>...};
}

template <class Tuple>
std::vector<Describe> describe_tuple() {
  return describe_all<Tuple>(std::make_index_sequence<std::tuple_size_v<Tuple>>{});
}

inline PropertyType describe_void() {
  return PropertyType{};
}

ClassRecord &new_class_record(std::string name, std::string base, Level level);
std::vector<std::string> name_list(std::initializer_list<std::string_view> names, std::size_t count);
void define_error(ClassRecord &record, std::string_view text);

}  // namespace detail

template <class T>
class ClassBuilder {
 public:
  explicit ClassBuilder(detail::ClassRecord &record) : record_(record) {}

  // Scripts may make instances with new() (otherwise the class is abstract for them).
  ClassBuilder &instantiable(bool yes = true) {
    record_.instantiable = yes;
    return *this;
  }

  // The class's brief and long description, or (after an item) the item's description.
  ClassBuilder &doc(std::string brief, std::string description = {}) {
    switch (last_) {
      case Last::Class:
        record_.brief = std::move(brief);
        record_.description = std::move(description);
        break;
      case Last::Method:
        record_.methods[index_]->doc = std::move(brief);
        break;
      case Last::ScriptVirtual:
        record_.script_virtuals[index_].doc = std::move(brief);
        break;
      case Last::Signal:
        record_.signals[index_].doc = std::move(brief);
        break;
      case Last::Property:
        record_.properties[index_].doc = std::move(brief);
        break;
      case Last::Constant:
        record_.constants[index_].doc = std::move(brief);
        break;
      case Last::EngineVirtual:
        break;
    }
    return *this;
  }

  // A method scripts call: a member function of T (const or not) or a static function. Argument
  // names follow the C++ parameter order; missing names read arg0, arg1, ...
  template <auto M>
  ClassBuilder &method(std::string name, std::initializer_list<std::string_view> arg_names = {}) {
    using Traits = detail::MethodTraits<decltype(M)>;
    if constexpr (!Traits::is_static) {
      static_assert(std::is_base_of_v<typename Traits::Class, T> || std::is_same_v<typename Traits::Class, T>,
                    "the method must be a member of the class (or of a base of it)");
    }
    auto def = std::make_unique<detail::MethodDef>();
    def->name = std::move(name);
    def->label = record_.name + "." + def->name;
    def->owner = &record_;
    def->is_static = Traits::is_static;
    def->is_const = Traits::is_const;
    def->bind = Traits::is_static  ? detail::BindMode::none
                : Traits::is_const ? detail::BindMode::shared
                                   : detail::BindMode::exclusive;
    def->has_return = !std::is_void_v<typename Traits::Ret>;
    if constexpr (!std::is_void_v<typename Traits::Ret>) {
      def->return_type = &detail::describe_of<std::decay_t<typename Traits::Ret>>;
    } else {
      def->return_type = &detail::describe_void;
    }
    def->arg_types = detail::describe_tuple<typename Traits::Args>();
    def->arg_names = detail::name_list(arg_names, Traits::arity);
    def->call = &detail::call_thunk<M>;
    def->ptrcall = &detail::ptrcall_thunk<M>;
    if (record_.find_method(def->name) != nullptr)
      detail::define_error(record_, "method defined twice: " + def->name);
    record_.methods.push_back(std::move(def));
    mark(Last::Method, record_.methods.size() - 1);
    return *this;
  }

  // Defaults of the last method's trailing arguments, in order (null, bool, int, float, enum or text).
  template <class... D>
  ClassBuilder &defaults(const D &...values) {
    if (last_ != Last::Method) return misuse("defaults() follows a method");
    auto &def = *record_.methods[index_];
    def.defaults = {detail::to_default(values)...};
    if (def.defaults.size() > def.arg_types.size())
      detail::define_error(record_, "too many defaults: " + def.name);
    return *this;
  }

  // The last method (or engine virtual) runs without binding the object.
  ClassBuilder &unbound() {
    if (last_ == Last::Method) {
      record_.methods[index_]->bind = detail::BindMode::none;
    } else if (last_ == Last::EngineVirtual) {
      record_.engine_virtuals[index_]->bind = detail::BindMode::none;
    } else {
      return misuse("unbound() follows a method");
    }
    return *this;
  }

  // Arguments of the last method that may not be null (or freed) objects, by name.
  ClassBuilder &not_null(std::initializer_list<std::string_view> arg_names) {
    if (last_ != Last::Method) return misuse("not_null() follows a method");
    auto &def = *record_.methods[index_];
    for (std::string_view arg : arg_names) {
      bool found = false;
      for (std::size_t i = 0; i < def.arg_names.size(); ++i) {
        if (def.arg_names[i] == arg) {
          def.not_null |= std::uint64_t{1} << i;
          found = true;
        }
      }
      if (!found)
        detail::define_error(record_, "not_null names no argument of " + def.name + ": " + std::string(arg));
    }
    return *this;
  }

  // A virtual method that scripts override (Sig: R(A...) or R(A...) const). The library calls
  // the override with gdx::call_virtual(self(), GDX_NAME("..."), args...).
  template <class Sig>
  ClassBuilder &virtual_method(std::string name, std::initializer_list<std::string_view> arg_names = {}) {
    using Traits = detail::SignatureTraits<Sig>;
    detail::ScriptVirtualDef def;
    def.name = std::move(name);
    def.is_const = Traits::is_const;
    def.has_return = !std::is_void_v<typename Traits::Ret>;
    if constexpr (!std::is_void_v<typename Traits::Ret>) {
      def.return_type = &detail::describe_of<std::decay_t<typename Traits::Ret>>;
    } else {
      def.return_type = &detail::describe_void;
    }
    def.arg_types = detail::describe_tuple<typename Traits::Args>();
    def.arg_names = detail::name_list(arg_names, Traits::arity);
    record_.script_virtuals.push_back(std::move(def));
    mark(Last::ScriptVirtual, record_.script_virtuals.size() - 1);
    return *this;
  }

  // An engine virtual of the base class (a Node's "_process", "_enter_tree", ...) implemented by
  // member M. The engine calls it when no script overrides it. Binds like a method.
  template <auto M>
  ClassBuilder &implements(std::string engine_name) {
    using Traits = detail::MethodTraits<decltype(M)>;
    static_assert(!Traits::is_static, "an engine virtual is a member function");
    auto def = std::make_unique<detail::EngineVirtualDef>();
    def->name = std::move(engine_name);
    def->label = record_.name + "." + def->name;
    def->bind = Traits::is_const ? detail::BindMode::shared : detail::BindMode::exclusive;
    def->call = &detail::engine_virtual_call<M>;
    def->direct = &detail::EngineVirtualSlot<M>::call;
    detail::EngineVirtualSlot<M>::def = def.get();
    record_.engine_virtuals.push_back(std::move(def));
    mark(Last::EngineVirtual, record_.engine_virtuals.size() - 1);
    return *this;
  }

  // The object's notifications (void(int32_t what) or void(int32_t what, bool reversed)). Runs
  // without a bind: PREDELETE comes while the object is being freed, perhaps inside a call on it.
  template <auto M>
  ClassBuilder &notification() {
    record_.notification.call = &detail::notification_call<M>;
    mark(Last::Class, 0);
    return *this;
  }

  // A signal with typed arguments: .signal<Dictionary>("completed", {"results"}).
  template <class... A>
  ClassBuilder &signal(std::string name, std::initializer_list<std::string_view> arg_names = {}) {
    detail::SignalDef def;
    def.name = std::move(name);
    def.arg_types = {&detail::describe_of<std::decay_t<A>>...};
    def.arg_names = detail::name_list(arg_names, sizeof...(A));
    record_.signals.push_back(std::move(def));
    mark(Last::Signal, record_.signals.size() - 1);
    return *this;
  }

  // An integer constant, in an enum when enum_name is given (never a bit field).
  ClassBuilder &constant(std::string name, std::int64_t value, std::string enum_name = {}) {
    record_.constants.push_back(detail::ConstantDef{std::move(name), std::move(enum_name), value, {}});
    mark(Last::Constant, record_.constants.size() - 1);
    return *this;
  }

  // Every constant of an enum type, with its enum name (see gdx/enum.h).
  template <ScriptEnum E>
  ClassBuilder &enumeration() {
    for (std::size_t i = 0; i < enum_size<E>(); ++i)
      constant(std::string(EnumTraits<E>::constants[i].name), detail::enum_value<E>(i),
               std::string(EnumTraits<E>::enum_name));
    return *this;
  }

  // A property read through the getter method and written through the setter method (both
  // registered above, by name). No setter: read-only. Type, hint and class come from the
  // getter's result (an enum type gives its enum hint).
  ClassBuilder &property(std::string name, std::string getter, std::string setter = {}) {
    detail::PropertyDef def;
    def.name = std::move(name);
    def.getter = std::move(getter);
    def.setter = std::move(setter);
    if (record_.find_method(def.getter) == nullptr)
      detail::define_error(record_, "property " + def.name + ": no method " + def.getter);
    if (!def.setter.empty() && record_.find_method(def.setter) == nullptr)
      detail::define_error(record_, "property " + def.name + ": no method " + def.setter);
    record_.properties.push_back(std::move(def));
    mark(Last::Property, record_.properties.size() - 1);
    return *this;
  }

  // The last property's type, where the getter returns it in a wider form: an Object property
  // whose value may be RefCounted has a getter returning Variant (never a bare Object, which a
  // typed script call would release without having taken a reference).
  template <class V>
  ClassBuilder &typed() {
    if (last_ != Last::Property) return misuse("typed() follows a property");
    record_.properties[index_].type = &detail::describe_of<V>;
    return *this;
  }

  // The last property's usage flags (default QGD_USAGE_DEFAULT; an enum type adds CLASS_IS_ENUM).
  ClassBuilder &usage(std::uint32_t flags) {
    if (last_ != Last::Property) return misuse("usage() follows a property");
    record_.properties[index_].usage = flags;
    return *this;
  }

  // The last property's hint, replacing the one its type gives.
  ClassBuilder &hint(std::uint32_t hint, std::string hint_string = {}) {
    if (last_ != Last::Property) return misuse("hint() follows a property");
    record_.properties[index_].hint = hint;
    record_.properties[index_].hint_string = std::move(hint_string);
    return *this;
  }

  // The last property's default value, for the class reference.
  template <class D>
  ClassBuilder &doc_default(const D &value) {
    if (last_ != Last::Property) return misuse("doc_default() follows a property");
    record_.properties[index_].doc_default = detail::to_default(value);
    return *this;
  }

  // Runs right after the class is registered / right before it is unregistered (main thread),
  // e.g. to make and register an engine singleton of the class.
  ClassBuilder &after_register(std::function<void()> fn) {
    record_.after_register.push_back(std::move(fn));
    return *this;
  }
  ClassBuilder &before_unregister(std::function<void()> fn) {
    record_.before_unregister.push_back(std::move(fn));
    return *this;
  }

  detail::ClassRecord &record() { return record_; }

 private:
  enum class Last { Class, Method, ScriptVirtual, EngineVirtual, Signal, Property, Constant };
  void mark(Last last, std::size_t index) {
    last_ = last;
    index_ = index;
  }
  ClassBuilder &misuse(std::string_view text) {
    detail::define_error(record_, text);
    return *this;
  }

  detail::ClassRecord &record_;
  Last last_ = Last::Class;
  std::size_t index_ = 0;
};

// Defines class T under the engine name, derived from base (an engine class or another library
// class), registered at level. The builder lives as long as the process.
template <class T>
ClassBuilder<T> &define_class(std::string name, std::string base, Level level) {
  static_assert(std::is_base_of_v<Extension, T>, "an extension class derives from gdx::Extension");
  detail::ClassRecord &record = detail::new_class_record(std::move(name), std::move(base), level);
  if constexpr (std::is_default_constructible_v<T>) {
    record.construct = []() -> Extension * { return new T(); };
  }
  detail::ClassSlot<T>::record = &record;
  static ClassBuilder<T> builder(record);
  return builder;
}

// The registration record of T (null before define_class).
template <class T>
const detail::ClassRecord *class_record() {
  return detail::ClassSlot<T>::record;
}

// Creates an instance of library class T the way the engine does (POSTINITIALIZE included).
// RefCounted classes come back as a Ref (the caller's is the first reference); others as an
// Object the caller must free. Main thread, or any thread for classes that allow it.
template <class T>
Variant create() {
  qgd_object_ptr object = detail::create_instance(detail::ClassSlot<T>::record, true);
  if (object == nullptr) return Variant();
  return Variant(Object(object));
}

// The same for a RefCounted library class, as its Ref.
template <class T>
Ref<T> make_ref() {
  return Ref<T>::from_variant(create<T>());
}

}  // namespace gdx

#define GDX_CLASS_CONCAT2(a, b) a##b
#define GDX_CLASS_CONCAT(a, b) GDX_CLASS_CONCAT2(a, b)
// GDX_CLASS(Type, "Base", gdx::Level::Core).method<...>(...)...;  at namespace scope, once per
// class; the engine name is the C++ name. GDX_CLASS_NAMED gives another (for a qualified type).
#define GDX_CLASS_NAMED(Type, Name, Base, LevelValue)                                         \
  [[maybe_unused]] static ::gdx::ClassBuilder<Type> &GDX_CLASS_CONCAT(gdx_class_, __LINE__) = \
      ::gdx::define_class<Type>(Name, Base, LevelValue)
#define GDX_CLASS(Type, Base, LevelValue) GDX_CLASS_NAMED(Type, #Type, Base, LevelValue)
