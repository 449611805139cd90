// The "ClassDB" singleton's script methods.
#include "base/prints.h"
#include "classdb/classdb.h"
#include "classdb/instantiate.h"
#include "classdb/native_builder.h"
#include "classdb/natives.h"
#include "classdb/queries.h"
#include "object/calls.h"
#include "variant/array_store.h"
#include "variant/convert.h"
#include "variant/packed_store.h"

namespace qjhost::detail {

namespace {

// Does not check argc, so the index must lie within the parameters the method declares. Bodies
// that read an optional last argument count on its default having been filled in before they run.
Name name_arg(NativeCall &c, int i) {
  return to_name(c.arg(i));
}

// Converting nil gives an empty array of the packed type, so a query that finds nothing still
// returns a PackedStringArray rather than nil. Names keep the order of the vector.
Value string_array(const std::vector<Name> &names) {
  Value out = convert(Value(), QGD_TYPE_PACKED_STRING_ARRAY);
  if (names.empty()) return out;
  // The reference points into the storage of out, so out must not be reassigned until the loop is
  // done.
  PackedStore &s = PackedVal::at(&rep(out).u).writable(QGD_TYPE_PACKED_STRING_ARRAY);
  for (Name n : names) s.push_back(Value(n.view()));
  return out;
}

// An unknown class and a class without a parent both give an empty name; a caller that must tell
// them apart asks class_exists first.
Value parent_class(NativeCall &c) {
  const ClassInfo *cls = classdb::find(name_arg(c, 0));
  return Value::string_name(cls && cls->parent ? cls->parent->name.view() : "");
}

// A missing constant reads as 0, the same as a constant whose value is 0. Only
// class_has_integer_constant separates the two.
Value integer_constant(NativeCall &c) {
  auto v = classdb::integer_constant(name_arg(c, 0), name_arg(c, 1));
  return Value(v.value_or(0));
}

// ClassDB.class_call_static(class, method, ...): a static method of a class, called without an
// object (the extension's static methods get no instance).
Value class_call_static(NativeCall &c) {
  // A vararg method gets its arguments unchecked, so this must come before the first c.arg. It
  // also keeps argc - 2 below from going negative.
  if (c.argc < 2) {
    c.error = {QGD_CALL_ERROR_TOO_FEW_ARGUMENTS, 0, 2};
    return Value();
  }
  const Name cls_name = to_name(c.arg(0));
  const Name method = to_name(c.arg(1));
  const ClassInfo *cls = classdb::find(cls_name);
  // An unknown class leaves both lookups null and ends in the "Cannot find static method." error,
  // without a dereference of cls.
  const ExtensionMethod *ext = cls ? classdb::find_extension_method(cls, method) : nullptr;
  // A native class's static method (Image.create_from_data, say) runs without an instance too.
  if (const NativeMethod *native = ext == nullptr && cls ? classdb::find_native_method(cls, method) : nullptr;
      native != nullptr && (native->flags & QGD_METHOD_FLAG_STATIC) != 0) {
    Value ret;
    // Skips the class and method names: a call with argc 4 hands the target 2 arguments.
    // NativeCall needs an object reference, so self is the object class_call_static was called on;
    // a static native function must not cast it to its own class. The target's call error goes
    // straight to the script's caller.
    call_native_method(&c.self, *native, c.args + 2, c.argc - 2, ret, c.error);
    return ret;
  }
  // The engine's texts; it returns 0 after either.
  if (ext == nullptr) {
    // Also reached by a native method that exists but is not static, since the branch above only
    // takes static ones. The failure shows in the print log alone; c.error stays as it was.
    QJH_ERROR("Cannot find static method.", "class_call_static", "core/core_bind.cpp");
    return Value(0);
  }
  // Must precede the call: a non-static extension method would otherwise run with no instance of
  // its class.
  if ((ext->flags & QGD_METHOD_FLAG_STATIC) == 0) {
    QJH_ERROR("Method is not static.", "class_call_static", "core/core_bind.cpp");
    return Value(0);
  }
  Value ret;
  call_extension_method(&c.self, *ext, c.args + 2, c.argc - 2, ret, c.error);
  return ret;
}

}  // namespace

// The null constructor makes instantiable() false for this class, so can_instantiate("ClassDB")
// answers false. Trailing value lists are defaults for the last parameters: class_get_method_list
// declares two and defaults one, so a script may pass just the class.
void define_classdb_class() {
  ClassInfo &cls = classdb::define_native("ClassDB", "Object", nullptr, false);
  const auto S = QGD_TYPE_STRING_NAME;
  const auto B = QGD_TYPE_BOOL;
  NativeClassBuilder(cls)
      .vararg("class_call_static", &class_call_static, {{"class", S}, {"method", S}}, Ret::variant())
      .method(
          "instantiate", [](NativeCall &c) { return instantiate(name_arg(c, 0)); }, {{"class", S}},
          Ret::variant())
      .method(
          "class_exists", [](NativeCall &c) { return Value(classdb::exists(name_arg(c, 0))); },
          {{"class", S}}, B)
      .method("get_parent_class", &parent_class, {{"class", S}}, S)
      .method(
          "get_class_list", [](NativeCall &) { return string_array(classdb::all_classes()); }, {},
          QGD_TYPE_PACKED_STRING_ARRAY)
      .method(
          "is_parent_class",
          [](NativeCall &c) { return Value(classdb::is_parent_class(name_arg(c, 0), name_arg(c, 1))); },
          {{"class", S}, {"inherits", S}}, B)
      .method(
          "can_instantiate",
          [](NativeCall &c) {
            const ClassInfo *k = classdb::find(name_arg(c, 0));
            // An unknown class answers false, as does an abstract or virtual extension class.
            return Value(k && k->instantiable());
          },
          {{"class", S}}, B)
      .method("class_get_method_list",
              [](NativeCall &c) { return classdb::method_list(name_arg(c, 0), to_bool(c.arg(1))); },
              {{"class", S}, {"no_inheritance", B}}, Ret::array_of("Dictionary"), {Value(false)})
      .method("class_get_property_list",
              [](NativeCall &c) { return classdb::property_list(name_arg(c, 0), to_bool(c.arg(1))); },
              {{"class", S}, {"no_inheritance", B}}, Ret::array_of("Dictionary"), {Value(false)})
      .method("class_get_signal_list",
              [](NativeCall &c) { return classdb::signal_list(name_arg(c, 0), to_bool(c.arg(1))); },
              {{"class", S}, {"no_inheritance", B}}, Ret::array_of("Dictionary"), {Value(false)})
      .method(
          "class_get_enum_constants",
          [](NativeCall &c) {
            return string_array(classdb::enum_constants(name_arg(c, 0), name_arg(c, 1), to_bool(c.arg(2))));
          },
          {{"class", S}, {"enum", S}, {"no_inheritance", B}}, QGD_TYPE_PACKED_STRING_ARRAY, {Value(false)})
      .method("class_get_integer_constant_list",
              [](NativeCall &c) {
                return string_array(classdb::constant_list(name_arg(c, 0), to_bool(c.arg(1))));
              },
              {{"class", S}, {"no_inheritance", B}}, QGD_TYPE_PACKED_STRING_ARRAY, {Value(false)})
      .method(
          "class_get_enum_list",
          [](NativeCall &c) { return string_array(classdb::enum_list(name_arg(c, 0), to_bool(c.arg(1)))); },
          {{"class", S}, {"no_inheritance", B}}, QGD_TYPE_PACKED_STRING_ARRAY, {Value(false)})
      .method("class_get_integer_constant_enum",
              [](NativeCall &c) {
                return make_value(classdb::constant_enum(name_arg(c, 0), name_arg(c, 1), to_bool(c.arg(2))));
              },
              {{"class", S}, {"name", S}, {"no_inheritance", B}}, S, {Value(false)})
      .method(
          "class_has_integer_constant",
          [](NativeCall &c) {
            // Tests presence and not the value, so a constant equal to 0 still answers true.
            return Value(classdb::integer_constant(name_arg(c, 0), name_arg(c, 1)).has_value());
          },
          {{"class", S}, {"name", S}}, B)
      .method("class_get_integer_constant", &integer_constant, {{"class", S}, {"name", S}}, QGD_TYPE_INT)
      .method("is_class_enum_bitfield",
              [](NativeCall &c) {
                return Value(classdb::is_enum_bitfield(name_arg(c, 0), name_arg(c, 1), to_bool(c.arg(2))));
              },
              {{"class", S}, {"enum", S}, {"no_inheritance", B}}, B, {Value(false)})
      .method("class_has_method",
              [](NativeCall &c) {
                return Value(classdb::class_has_method(name_arg(c, 0), name_arg(c, 1), to_bool(c.arg(2))));
              },
              {{"class", S}, {"method", S}, {"no_inheritance", B}}, B, {Value(false)})
      .method(
          "class_has_signal",
          [](NativeCall &c) {
            // This method takes no no_inheritance parameter, so the flag is fixed at false, the
            // default its neighbours use.
            return Value(classdb::class_has_signal(name_arg(c, 0), name_arg(c, 1), false));
          },
          {{"class", S}, {"signal", S}}, B);
  // Every ClassDB method is const in the engine, but for the vararg class_call_static.
  for (auto &m : cls.native_methods) {
    // Has to run after the builder chain, because it only reaches methods already in
    // native_methods; one added later would lack the const flag. The flag is OR-ed in, so the
    // other flags survive.
    if (!(m->flags & QGD_METHOD_FLAG_VARARG)) m->flags |= QGD_METHOD_FLAG_CONST;
  }
}

}  // namespace qjhost::detail
