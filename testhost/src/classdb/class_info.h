// What ClassDB knows about one class: a native class of the host (its methods are C++
// functions) or an extension class (its creation info and registered methods, properties,
// signals and constants). ClassInfo objects live for the whole process, also after their class
// is unregistered, so that objects and threads that still point at one stay safe.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "qjhost/host.h"
#include "variant/names.h"

namespace qjhost::detail {

class Object;

struct PropInfo {
  Type type = QGD_TYPE_NIL;
  Name name;
  Name class_name;
  std::uint32_t hint = QGD_HINT_NONE;
  std::string hint_string;
  std::uint32_t usage = QGD_USAGE_DEFAULT;
};
PropInfo prop_from_c(const qgd_property_info &info);
Value prop_to_dictionary(const PropInfo &info);  // {name, class_name, type, hint, hint_string, usage}

// A native method: what a bound engine method does in C++.
struct NativeCall {
  Object &self;
  const Value *const *args;
  std::int64_t argc;
  qgd_call_error &error;
  const Value &arg(std::int64_t i) const { return *args[i]; }
  template <typename T>
  T &self_as() const {
    return static_cast<T &>(self);
  }
};
using NativeFn = Value (*)(NativeCall &call);

struct NativeMethod {
  Name name;
  std::vector<PropInfo> args;
  std::vector<Value> defaults;  // of the last arguments
  PropInfo return_info;
  bool vararg = false;  // gets the arguments as they came, checks them itself
  std::uint32_t flags = QGD_METHOD_FLAG_NORMAL;
  NativeFn fn = nullptr;
};

struct ExtensionMethod {
  Name name;
  void *userdata = nullptr;
  qgd_method_call_fn call = nullptr;
  qgd_method_ptrcall_fn ptrcall = nullptr;
  std::uint32_t flags = QGD_METHOD_FLAG_NORMAL;
  bool has_return = false;
  PropInfo return_info;
  qgd_arg_metadata return_metadata = QGD_ARG_META_NONE;
  std::vector<PropInfo> args;
  std::vector<qgd_arg_metadata> arg_metadata;
  std::vector<Value> defaults;  // of the last arguments
};

struct VirtualDecl {
  Name name;
  PropInfo return_info;
  qgd_arg_metadata return_metadata = QGD_ARG_META_NONE;
  std::uint32_t flags = QGD_METHOD_FLAG_NORMAL | QGD_METHOD_FLAG_VIRTUAL;
  std::vector<PropInfo> args;
  std::vector<qgd_arg_metadata> arg_metadata;
};

struct PropertyDecl {
  PropInfo info;
  Name setter;
  Name getter;
  std::int64_t index = -1;  // an indexed property: its accessors take this first
};

struct SignalDecl {
  Name name;
  std::vector<PropInfo> args;
};

struct ConstantDecl {
  Name name;
  Name enum_name;
  std::int64_t value = 0;
  bool bitfield = false;
};

struct ClassInfo {
  Name name;
  const ClassInfo *parent = nullptr;
  bool native = true;
  bool ref_counted = false;

  // Native classes.
  Object *(*construct)() = nullptr;  // null: scripts cannot instantiate it
  std::vector<std::unique_ptr<NativeMethod>> native_methods;
  std::unordered_map<Name, const NativeMethod *, NameHash> native_index;

  // Extension classes.
  qgd_library_ptr library = nullptr;
  qgd_class_creation_info4 info{};
  std::vector<std::unique_ptr<ExtensionMethod>> methods;
  std::unordered_map<Name, const ExtensionMethod *, NameHash> method_index;
  std::vector<VirtualDecl> virtuals;

  // Both.
  std::vector<PropertyDecl> properties;
  std::vector<SignalDecl> signals;
  std::vector<ConstantDecl> constants;

  bool derives_from(const ClassInfo *other) const {
    for (const ClassInfo *c = this; c; c = c->parent) {
      if (c == other) return true;
    }
    return false;
  }
  const ClassInfo *native_base() const {
    const ClassInfo *c = this;
    while (c && !c->native) c = c->parent;
    return c;
  }
  bool instantiable() const {
    if (native) return construct != nullptr;
    return !info.is_abstract && !info.is_virtual && info.create_instance_func != nullptr;
  }
};

}  // namespace qjhost::detail
