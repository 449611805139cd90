// Describes the methods and signals of a native class, once per process.
#pragma once

#include <initializer_list>
#include <string_view>
#include <vector>

#include "classdb/class_info.h"

namespace qjhost::detail {

struct ArgDef {
  const char *name;
  Type type = QGD_TYPE_NIL;  // NIL: any Variant
  const char *class_name = "";
};

class NativeClassBuilder {
 public:
  explicit NativeClassBuilder(ClassInfo &cls) : cls_(cls) {}

  NativeClassBuilder &method(std::string_view name, NativeFn fn, std::initializer_list<ArgDef> args = {},
                             Type return_type = QGD_TYPE_NIL, std::vector<Value> defaults = {},
                             std::uint32_t flags = QGD_METHOD_FLAG_NORMAL);
  // A method that takes any number of arguments and checks them itself.
  NativeClassBuilder &vararg(std::string_view name, NativeFn fn, std::initializer_list<ArgDef> args = {},
                             Type return_type = QGD_TYPE_NIL);
  NativeClassBuilder &signal(std::string_view name, std::initializer_list<ArgDef> args = {});
  NativeClassBuilder &constant(std::string_view enum_name, std::string_view name, std::int64_t value);

 private:
  ClassInfo &cls_;
};

}  // namespace qjhost::detail
