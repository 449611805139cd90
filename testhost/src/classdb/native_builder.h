// Describes the methods and signals of a native class, once per process.
#pragma once

#include <initializer_list>
#include <string_view>
#include <vector>

#include "classdb/class_info.h"

namespace qjhost::detail {

struct ArgDef {
  const char *name;
  Type type = QGD_TYPE_NIL;     // NIL: any Variant
  const char *class_name = "";  // an object's class, or "Class.Enum" with the enum usage below
  std::uint32_t usage = 0;      // 0: the default for the type
  std::uint32_t hint = QGD_HINT_NONE;
  const char *hint_string = "";
};

// An int argument of a class-scoped enum (ClassDB lists it with its enum name).
inline ArgDef enum_arg(const char *name, const char *enum_name) {
  return ArgDef{name, QGD_TYPE_INT, enum_name, QGD_USAGE_DEFAULT | QGD_USAGE_CLASS_IS_ENUM};
}

// What a method returns, as ClassDB lists it. A plain type converts (NIL: nothing).
struct Ret {
  Ret(Type type) { info.type = type; }            // implicit: a plain type is the common case
  static Ret variant();                           // any value
  static Ret object(const char *class_name);      // an object of that class
  static Ret enumeration(const char *enum_name);  // an int of "Error" or "Class.Enum"
  static Ret array_of(const char *element);       // a typed Array
  static Ret object_id();                         // an int that is an instance id
  PropInfo info;
};

class NativeClassBuilder {
 public:
  explicit NativeClassBuilder(ClassInfo &cls) : cls_(cls) {}

  NativeClassBuilder &method(std::string_view name, NativeFn fn, std::initializer_list<ArgDef> args = {},
                             Ret ret = QGD_TYPE_NIL, std::vector<Value> defaults = {},
                             std::uint32_t flags = QGD_METHOD_FLAG_NORMAL);
  // A method that takes any number of arguments and checks them itself.
  NativeClassBuilder &vararg(std::string_view name, NativeFn fn, std::initializer_list<ArgDef> args = {},
                             Ret ret = QGD_TYPE_NIL);
  // The last method is const (flags NORMAL | CONST), as most of the engine's getters are.
  NativeClassBuilder &is_const();
  NativeClassBuilder &signal(std::string_view name, std::initializer_list<ArgDef> args = {});
  NativeClassBuilder &constant(std::string_view enum_name, std::string_view name, std::int64_t value);

 private:
  ClassInfo &cls_;
  NativeMethod *last_ = nullptr;
};

}  // namespace qjhost::detail
