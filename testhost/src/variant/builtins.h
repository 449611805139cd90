// Builtin methods of the value types (Dictionary.size, Array.push_back, Callable.call, ...),
// dispatched by name from variant_call. Any thread (on values the caller may use).
#pragma once

#include <initializer_list>
#include <vector>

#include "qjhost/host.h"
#include "variant/names.h"

namespace qjhost::detail {

struct BuiltinCall {
  Value &self;
  const Value *const *args;
  std::int64_t argc;
  qgd_call_error &error;
  const Value &arg(std::int64_t i) const { return *args[i]; }
};
using BuiltinFn = Value (*)(BuiltinCall &call);

struct BuiltinMethod {
  Name name;
  std::vector<Type> args;       // NIL: any value
  std::vector<Value> defaults;  // of the last arguments
  bool vararg = false;
  BuiltinFn fn = nullptr;
};

class BuiltinTable {
 public:
  void add(Type type, std::string_view name, BuiltinFn fn, std::initializer_list<Type> args = {},
           std::vector<Value> defaults = {});
  void add_vararg(Type type, std::string_view name, BuiltinFn fn);
  const BuiltinMethod *find(Type type, Name name) const;

 private:
  std::vector<std::vector<BuiltinMethod>> methods_ = std::vector<std::vector<BuiltinMethod>>(QGD_TYPE_MAX);
};

// Variant::callp for values that are not objects: checks the count and the types (a wrong type
// is refused), fills defaults, runs the method. INVALID_METHOD for unknown names.
void call_builtin(Value &self, Name method, const Value *const *args, std::int64_t argc, Value &ret,
                  qgd_call_error &error);

// Each type's methods are defined beside each other.
void add_dictionary_methods(BuiltinTable &table);
void add_array_methods(BuiltinTable &table);
void add_callable_methods(BuiltinTable &table);
void add_signal_methods(BuiltinTable &table);
void add_string_methods(BuiltinTable &table);
void add_packed_methods(BuiltinTable &table);

}  // namespace qjhost::detail
