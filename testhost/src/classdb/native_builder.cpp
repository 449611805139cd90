/*
 * Fills a ClassInfo with native methods, signals and constants through chained calls. Argument and
 * return descriptions become PropInfo records, the form the ClassDB queries read. The builder
 * remembers the method added last, so vararg() and is_const() can adjust it after the fact.
 */
#include "classdb/native_builder.h"

namespace qjhost::detail {

namespace {

PropInfo arg_info(const ArgDef &def) {
  PropInfo p;
  p.type = def.type;
  p.name = Name(def.name);
  p.class_name = Name(def.class_name);
  p.hint = def.hint;
  p.hint_string = def.hint_string;
  // An explicit usage wins. Otherwise an argument of type NIL is marked as accepting any Variant,
  // and a typed one gets the plain default.
  p.usage = def.usage != 0             ? def.usage
            : def.type == QGD_TYPE_NIL ? QGD_USAGE_DEFAULT | QGD_USAGE_NIL_IS_VARIANT
                                       : QGD_USAGE_DEFAULT;
  return p;
}

}  // namespace

Ret Ret::variant() {
  Ret r(QGD_TYPE_NIL);
  // The usage flag is what separates "returns any value" from "returns nothing", as both have type
  // NIL.
  r.info.usage = QGD_USAGE_DEFAULT | QGD_USAGE_NIL_IS_VARIANT;
  return r;
}

Ret Ret::object(const char *class_name) {
  Ret r(QGD_TYPE_OBJECT);
  r.info.class_name = Name(class_name);
  return r;
}

Ret Ret::enumeration(const char *enum_name) {
  Ret r(QGD_TYPE_INT);
  r.info.class_name = Name(enum_name);
  // An enum travels as an int; class_name holds the enum's name, and the usage flag says to read
  // it so.
  r.info.usage = QGD_USAGE_DEFAULT | QGD_USAGE_CLASS_IS_ENUM;
  return r;
}

Ret Ret::array_of(const char *element) {
  Ret r(QGD_TYPE_ARRAY);
  r.info.hint = QGD_HINT_ARRAY_TYPE;
  r.info.hint_string = element;
  return r;
}

Ret Ret::object_id() {
  Ret r(QGD_TYPE_INT);
  r.info.hint = QGD_HINT_INT_IS_OBJECTID;
  return r;
}

NativeClassBuilder &NativeClassBuilder::method(std::string_view name, NativeFn fn,
                                               std::initializer_list<ArgDef> args, Ret ret,
                                               std::vector<Value> defaults, std::uint32_t flags) {
  auto m = std::make_unique<NativeMethod>();
  m->name = Name(name);
  for (const ArgDef &a : args) m->args.push_back(arg_info(a));
  m->defaults = std::move(defaults);
  m->return_info = std::move(ret.info);
  m->flags = flags;
  m->fn = fn;
  // The raw pointers are taken before m is moved. They stay valid because the method itself does
  // not move when the vector grows.
  last_ = m.get();
  cls_.native_index[m->name] = m.get();
  cls_.native_methods.push_back(std::move(m));
  return *this;
}

NativeClassBuilder &NativeClassBuilder::vararg(std::string_view name, NativeFn fn,
                                               std::initializer_list<ArgDef> args, Ret ret) {
  method(name, fn, args, std::move(ret), {}, QGD_METHOD_FLAG_NORMAL | QGD_METHOD_FLAG_VARARG);
  // Set apart from the VARARG flag: the flag is what ClassDB lists, this field marks that the
  // function checks its own arguments.
  last_->vararg = true;
  return *this;
}

NativeClassBuilder &NativeClassBuilder::is_const() {
  // Does nothing when no method has been added yet.
  if (last_) last_->flags |= QGD_METHOD_FLAG_CONST;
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
