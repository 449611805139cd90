// What the library declares about one extension class, as plain data: written while the library
// loads (static registration items), read by registration, the call thunks and the class
// reference. The engine-side values (default Variants, names, tags) are made when the class is
// registered and dropped when it is unregistered.
// Written on the loading thread and at registration (main thread); read by any thread while the
// class is registered.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "gdx/variant.h"
#include "qgd_interface.h"

namespace gdx {

class Extension;

// The engine's initialization levels.
enum class Level : std::uint8_t {
  Core = QGD_INIT_CORE,
  Servers = QGD_INIT_SERVERS,
  Scene = QGD_INIT_SCENE,
  Editor = QGD_INIT_EDITOR
};

// A default argument or documented default, kept as plain C++ until an engine exists:
// null, bool, int, float or text.
using DefaultValue = std::variant<std::monostate, bool, std::int64_t, double, std::string>;

namespace detail {

// The engine's view of one value's type: property info plus metadata and the doc spelling.
struct PropertyType {
  qgd_variant_type type = QGD_TYPE_NIL;
  std::string class_name;
  std::uint32_t hint = QGD_HINT_NONE;
  std::string hint_string;
  std::uint32_t usage = QGD_USAGE_DEFAULT;
  qgd_arg_metadata meta = QGD_ARG_META_NONE;
  std::string enum_name;  // "JobQueue.Priority" for an enum type, else empty
  bool required = false;  // a non-null object parameter
};
// Described lazily (at registration) so that class names of other extension classes are known.
using Describe = PropertyType (*)();

enum class BindMode : std::uint8_t { none, shared, exclusive };

struct ClassRecord;

struct MethodDef {
  std::string name;
  std::string label;  // "Class.method", in messages
  const ClassRecord *owner = nullptr;
  bool is_static = false;
  bool is_const = false;
  BindMode bind = BindMode::none;
  bool has_return = false;
  Describe return_type = nullptr;
  std::vector<Describe> arg_types;
  std::vector<std::string> arg_names;
  std::vector<DefaultValue> defaults;  // of the last arguments
  std::uint64_t not_null = 0;          // bit i: argument i may not be null (besides NotNull<> types)
  std::string doc;
  qgd_method_call_fn call = nullptr;
  qgd_method_ptrcall_fn ptrcall = nullptr;
  // Made at registration, read by the thunks on any thread, dropped at unregistration.
  std::vector<Variant> default_values;

  std::uint32_t flags() const {
    std::uint32_t f = QGD_METHOD_FLAG_NORMAL;
    if (is_const) f |= QGD_METHOD_FLAG_CONST;
    if (is_static) f |= QGD_METHOD_FLAG_STATIC;
    return f;
  }
};

// A virtual method that scripts override; the library calls it with gdx::call_virtual.
struct ScriptVirtualDef {
  std::string name;
  bool is_const = false;
  bool has_return = false;
  Describe return_type = nullptr;
  std::vector<Describe> arg_types;
  std::vector<std::string> arg_names;
  std::string doc;
};

struct InstanceCell;

// An engine virtual (a Node's _process, say) that the C++ class implements.
struct EngineVirtualDef {
  std::string name;
  std::string label;
  BindMode bind = BindMode::none;
  // Pointer-call arguments; ret as the engine gives it.
  void (*call)(const EngineVirtualDef &def, InstanceCell &cell, const qgd_const_type_ptr *args,
               qgd_type_ptr ret) = nullptr;
  qgd_class_call_virtual_fn direct = nullptr;  // the same, for the engine's get_virtual_func path
  std::optional<StringName> engine_name;       // made at registration
};

struct SignalDef {
  std::string name;
  std::vector<Describe> arg_types;
  std::vector<std::string> arg_names;
  std::string doc;
};

struct ConstantDef {
  std::string name;
  std::string enum_name;
  std::int64_t value = 0;
  std::string doc;
  bool late = false;  // registered after the class, by register_enum_constant
};

struct PropertyDef {
  std::string name;
  std::string getter;
  std::string setter;  // empty: read-only
  std::optional<std::uint32_t> usage;
  std::optional<std::uint32_t> hint;
  std::string hint_string;
  std::optional<DefaultValue> doc_default;
  std::string doc;
  // The type scripts see when it is narrower than the getter's result (an Object property whose
  // getter returns a Variant, so that a RefCounted value keeps its reference); null: the getter's.
  Describe type = nullptr;
};

struct NotificationDef {
  void (*call)(Extension &instance, std::int32_t what, bool reversed) = nullptr;
};

struct ClassRecord {
  std::string name;
  std::string base;
  Level level = Level::Core;
  bool instantiable = false;
  std::string brief;
  std::string description;
  Extension *(*construct)() = nullptr;
  std::vector<std::unique_ptr<MethodDef>> methods;
  std::vector<ScriptVirtualDef> script_virtuals;
  std::vector<std::unique_ptr<EngineVirtualDef>> engine_virtuals;
  std::vector<SignalDef> signals;
  std::vector<ConstantDef> constants;
  std::vector<PropertyDef> properties;
  NotificationDef notification;
  std::vector<std::function<void()>> after_register;
  std::vector<std::function<void()>> before_unregister;
  std::vector<std::string> definition_errors;  // printed when the class is registered

  // Engine state, main thread at registration; read by any thread while registered.
  std::atomic<bool> registered{false};
  void *tag = nullptr;
  const ClassRecord *parent = nullptr;  // the base when it is one of ours
  std::string native_base;              // the first engine class up the chain
  std::optional<StringName> engine_name;
  std::optional<StringName> native_name;
  mutable std::atomic<std::int64_t> live{0};  // C++ instances now alive

  bool is_a(const ClassRecord *other) const {
    for (const ClassRecord *c = this; c != nullptr; c = c->parent)
      if (c == other) return true;
    return false;
  }
  const MethodDef *find_method(std::string_view method) const {
    for (const auto &m : methods)
      if (m->name == method) return m.get();
    return nullptr;
  }
  // The property's declared type: its own, else its getter's result (empty without a getter).
  PropertyType property_type(const PropertyDef &def) const {
    if (def.type != nullptr) return def.type();
    const MethodDef *getter = find_method(def.getter);
    return getter != nullptr ? getter->return_type() : PropertyType{};
  }
};

// Every class the library defined, in definition order. Loading thread and main thread.
std::vector<ClassRecord *> &class_records();
ClassRecord *find_class_record(std::string_view name);

}  // namespace detail
}  // namespace gdx
