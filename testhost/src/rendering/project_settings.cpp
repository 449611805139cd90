// The ProjectSettings singleton: settings by name with their initial values and editor
// property info, with the engine's checks and texts. Any thread (the store is under the
// rendering state's mutex).
#include "base/prints.h"
#include "base/text.h"
#include "classdb/classdb.h"
#include "classdb/native_builder.h"
#include "rendering/classes.h"
#include "rendering/render_state.h"
#include "variant/convert.h"

namespace qjhost::detail {

namespace {

constexpr const char *kFile = "core/config/project_settings.cpp";
constexpr std::uint32_t kConst = QGD_METHOD_FLAG_NORMAL | QGD_METHOD_FLAG_CONST;
// Exclusive upper bound for a property's type: 0 to 38 are accepted.
constexpr std::int64_t kVariantMax = 39;

std::string name_of(const Value &v) {
  return to_str(v).text();
}

Value has_setting(NativeCall &c) {
  std::lock_guard lock(render_state().mutex);
  return Value(render_state().settings.contains(name_of(c.arg(0))));
}

// The default in the second argument is returned only when the setting does not exist. The method
// is bound with a nil default, so a one-argument call on an unknown name gives nil.
Value get_setting(NativeCall &c) {
  std::lock_guard lock(render_state().mutex);
  auto it = render_state().settings.find(name_of(c.arg(0)));
  return it != render_state().settings.end() ? it->second.value : c.arg(1);
}

Value set_setting(NativeCall &c) {
  std::lock_guard lock(render_state().mutex);
  const std::string name = name_of(c.arg(0));
  if (c.arg(1).is_nil()) {
    // Setting nil removes the whole entry, including its initial value and property info. Setting
    // the name again later starts with both of them nil.
    render_state().settings.erase(name);
  } else {
    // Creates the entry if needed; on an existing one only the value changes.
    render_state().settings[name].value = c.arg(1);
  }
  return Value();
}

// Works only on a setting that already exists, so set_setting must come first. The lock's scope
// ends before the error is reported, which keeps the mutex free during printing.
Value set_initial_value(NativeCall &c) {
  const std::string name = name_of(c.arg(0));
  {
    std::lock_guard lock(render_state().mutex);
    auto it = render_state().settings.find(name);
    if (it != render_state().settings.end()) {
      it->second.initial = c.arg(1);
      return Value();
    }
  }
  QJH_ERROR(cat("Request for nonexistent project setting: '", name, "'."), "set_initial_value", kFile);
  return Value();
}

// Checks the dictionary before touching the store: a missing name or type, or a type out of range,
// reports an error and changes nothing. A usage key only causes a warning, and the call continues
// without it.
Value add_property_info(NativeCall &c) {
  const Value &hint = c.arg(0);
  if (!hint.has(Value("name"))) {
    QJH_ERROR("Property info is missing \"name\" field.", "_add_property_info_bind", kFile);
    return Value();
  }
  if (!hint.has(Value("type"))) {
    QJH_ERROR("Property info is missing \"type\" field.", "_add_property_info_bind", kFile);
    return Value();
  }
  if (hint.has(Value("usage"))) {
    QJH_WARNING("\"usage\" is not supported in add_property_info().", "_add_property_info_bind", kFile);
  }
  const std::string name = name_of(hint.get(Value("name")));
  const std::int64_t type = to_int(hint.get(Value("type")));
  // For example, -1 and 39 are both refused here, before the setting is even looked up.
  if (type < 0 || type >= kVariantMax) {
    QJH_ERROR(
        cat("Index pinfo.type = ", type, " is out of bounds (Variant::VARIANT_MAX = ", kVariantMax, ")."),
        "_add_property_info_bind", kFile);
    return Value();
  }
  // A fresh dictionary is built instead of keeping the caller's, so later edits to that one do not
  // reach the store and unknown keys are dropped. A missing hint becomes 0 and a missing
  // hint_string becomes empty.
  Value info = Value::dictionary();
  info.set(Value("name"), Value(name));
  info.set(Value("class_name"), Value::string_name(""));
  info.set(Value("type"), Value(type));
  info.set(Value("hint"), Value(hint.has(Value("hint")) ? to_int(hint.get(Value("hint"))) : 0));
  info.set(Value("hint_string"),
           hint.has(Value("hint_string")) ? Value(name_of(hint.get(Value("hint_string")))) : Value(""));
  // The usage is fixed; whatever the caller passed was only warned about above.
  info.set(Value("usage"), Value(6));
  {
    std::lock_guard lock(render_state().mutex);
    auto it = render_state().settings.find(name);
    if (it != render_state().settings.end()) {
      // Replaces any earlier info as a whole; fields from a previous call are not merged in.
      it->second.info = info;
      return Value();
    }
  }
  // Reached when no setting has this name: the info built above is discarded, and no entry is
  // created for it.
  QJH_ERROR("Condition \"!props.has(pinfo.name)\" is true.", "add_property_info", kFile);
  return Value();
}

}  // namespace

void define_project_settings_class() {
  ClassInfo &cls = classdb::define_native("ProjectSettings", "Object", nullptr, false);
  NativeClassBuilder(cls)
      .method("has_setting", &has_setting, {{"name", QGD_TYPE_STRING}}, QGD_TYPE_BOOL, {}, kConst)
      .method("set_setting", &set_setting, {{"name", QGD_TYPE_STRING}, {"value"}})
      .method("get_setting", &get_setting, {{"name", QGD_TYPE_STRING}, {"default_value"}}, QGD_TYPE_NIL,
              {Value()}, kConst)
      .method("set_initial_value", &set_initial_value, {{"name", QGD_TYPE_STRING}, {"value"}})
      .method("add_property_info", &add_property_info, {{"hint", QGD_TYPE_DICTIONARY}});
  // The builder declares the return type as nil, so the flag is needed to report it as "any
  // value". This has to follow the builder chain, because tune() skips a method that is not bound
  // yet.
  tune(cls, "get_setting", -1, {{}, QGD_HINT_NONE, {}, QGD_USAGE_DEFAULT | QGD_USAGE_NIL_IS_VARIANT});
}

}  // namespace qjhost::detail
