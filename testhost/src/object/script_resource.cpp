/*
 * Wraps a host Script in an engine object, so that scripts can be handed around as Values and
 * asked about their methods and signals. attach_script() builds the wrapper and stores it on the
 * object together with the Script itself. The wrapper shares ownership of the Script, so its
 * method list stays readable after the object has moved on to another script.
 */
#include "object/script_resource.h"

#include "classdb/classdb.h"
#include "classdb/native_builder.h"
#include "classdb/natives.h"
#include "object/object_value.h"
#include "object/resource.h"
#include "variant/array_store.h"
#include "variant/convert.h"
#include "variant/dictionary_store.h"

namespace qjhost::detail {

// The script must not be null, since its path is read at once. The body uses script_ because the
// parameter has been moved from by then.
ScriptResource::ScriptResource(std::shared_ptr<const Script> script)
    : ResourceObject(classdb::find(Name("Script"))), script_(std::move(script)) {
  set_path(script_->path);
}

void attach_script(Object *object, std::shared_ptr<const Script> script) {
  Value script_object;
  // The wrapper takes a copy of the pointer because the next statement moves the original into the
  // object. With a null script the wrapper Value stays nil, which detaches.
  if (script) script_object = object_value(new ScriptResource(script));
  Value old = object->set_script(std::move(script), std::move(script_object));
}  // `old` goes here, after the object's mutex was released

namespace {

ScriptResource &self(NativeCall &c) {
  return c.self_as<ScriptResource>();
}

// Builds one dictionary per method, with the keys of the engine's method info. Only argument
// counts are known, so the names are made up and the types left at 0: a count of 2 lists arg0 and
// arg1.
Value method_list(NativeCall &c) {
  ArrayRef out;
  // Own methods first, then each base script's, as GDScript lists them (names may repeat).
  for (const Script *script = self(c).script().get(); script != nullptr; script = script->base.get())
    for (const auto &[name, fn] : script->methods) {
      DictRef d;
      d.store().get_or_insert(Value("name")) = Value(name);
      Value args = Value::array();
      // A method without a declared count is listed with an empty args array.
      if (auto count = script->arg_counts.find(name); count != script->arg_counts.end()) {
        for (std::size_t i = 0; i < count->second; ++i) {
          Value arg = Value::dictionary();
          arg.set(Value("name"), Value("arg" + std::to_string(i)));
          arg.set(Value("type"), Value(0));
          args.push_back(arg);
        }
      }
      d.store().get_or_insert(Value("args")) = args;
      d.store().get_or_insert(Value("default_args")) = Value::array();
      d.store().get_or_insert(Value("flags")) = Value(QGD_METHOD_FLAG_NORMAL);
      d.store().get_or_insert(Value("id")) = Value(0);
      DictRef ret;
      ret.store().get_or_insert(Value("name")) = Value("");
      ret.store().get_or_insert(Value("class_name")) = Value::string_name("");
      ret.store().get_or_insert(Value("type")) = Value(0);
      ret.store().get_or_insert(Value("hint")) = Value(0);
      ret.store().get_or_insert(Value("hint_string")) = Value("");
      // Type 0 is nil; the NIL_IS_VARIANT flag makes it read as "returns any value" instead of
      // "returns nothing".
      ret.store().get_or_insert(Value("usage")) = Value(QGD_USAGE_DEFAULT | QGD_USAGE_NIL_IS_VARIANT);
      d.store().get_or_insert(Value("return")) = make_value(std::move(ret));
      out.store().items.push_back(make_value(std::move(d)));
    }
  return make_value(std::move(out));
}

}  // namespace

// Resource comes first because Script names it as its base class.
void define_resource_classes() {
  define_resource_class();
  ClassInfo &script = classdb::define_native("Script", "Resource", nullptr, true);
  NativeClassBuilder(script)
      .method("get_script_method_list", &method_list, {}, Ret::array_of("Dictionary"))
      .method(
          "has_script_signal",
          [](NativeCall &c) {
            // Only the attached script's own signals are searched, while the method list above
            // also covers the bases.
            const auto &signals = self(c).script()->signals;
            return Value(std::find(signals.begin(), signals.end(), to_str(c.arg(0)).text()) != signals.end());
          },
          {{"signal_name", QGD_TYPE_STRING_NAME}}, QGD_TYPE_BOOL)
      .is_const();
}

}  // namespace qjhost::detail
