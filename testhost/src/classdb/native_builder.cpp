#include "classdb/native_builder.h"

namespace qjhost::detail {

namespace {

PropInfo arg_info(const ArgDef &def) {
  PropInfo p;
  p.type = def.type;
  p.name = Name(def.name);
  p.class_name = Name(def.class_name);
  p.usage = def.type == QGD_TYPE_NIL ? QGD_USAGE_DEFAULT | QGD_USAGE_NIL_IS_VARIANT : QGD_USAGE_DEFAULT;
  return p;
}

PropInfo return_info(Type type) {
  PropInfo p;
  p.type = type;
  return p;
}

}  // namespace

NativeClassBuilder &NativeClassBuilder::method(std::string_view name, NativeFn fn,
                                               std::initializer_list<ArgDef> args, Type return_type,
                                               std::vector<Value> defaults, std::uint32_t flags) {
  auto m = std::make_unique<NativeMethod>();
  m->name = Name(name);
  for (const ArgDef &a : args) m->args.push_back(arg_info(a));
  m->defaults = std::move(defaults);
  m->return_info = return_info(return_type);
  m->flags = flags;
  m->fn = fn;
  cls_.native_index[m->name] = m.get();
  cls_.native_methods.push_back(std::move(m));
  return *this;
}

NativeClassBuilder &NativeClassBuilder::vararg(std::string_view name, NativeFn fn,
                                               std::initializer_list<ArgDef> args, Type return_type) {
  method(name, fn, args, return_type, {}, QGD_METHOD_FLAG_NORMAL | QGD_METHOD_FLAG_VARARG);
  const_cast<NativeMethod *>(cls_.native_index[Name(name)])->vararg = true;
  return *this;
}

NativeClassBuilder &NativeClassBuilder::signal(std::string_view name, std::initializer_list<ArgDef> args) {
  SignalDecl s;
  s.name = Name(name);
  for (const ArgDef &a : args) s.args.push_back(arg_info(a));
  cls_.signals.push_back(std::move(s));
  return *this;
}

NativeClassBuilder &NativeClassBuilder::constant(std::string_view enum_name, std::string_view name,
                                                 std::int64_t value) {
  cls_.constants.push_back(ConstantDecl{Name(name), Name(enum_name), value, false});
  return *this;
}

}  // namespace qjhost::detail
