/*
 * Carries out method calls, notifications and text conversion on objects whose behaviour can come
 * from a script, an extension class or a native class. A call by name tries these three in that
 * order and stops at the first that has the method, so a script can override what lies below it.
 * Results and errors travel through separate out parameters, and the functions at the end turn an
 * error record into readable text. The built-in "free" is handled apart, before the object is
 * locked for the call.
 */
#include "object/calls.h"

#include <vector>

#include "base/arg_count.h"
#include "base/prints.h"
#include "base/text.h"
#include "classdb/classdb.h"
#include "object/delete.h"
#include "object/object.h"
#include "object/object_value.h"
#include "object/ptrcall.h"
#include "object/script_chain.h"
#include "variant/convert.h"
#include "variant/strings.h"

namespace qjhost::detail {

namespace {

// The object is deleted only if no arguments were given, it is not reference counted and no call
// holds a lock on it. Each refusal sets the error and leaves the object alive.
void call_free(Object *o, std::int64_t argc, qgd_call_error &error) {
  if (argc != 0) {
    error = {QGD_CALL_ERROR_TOO_MANY_ARGUMENTS, 0, 0};
    return;
  }
  if (o->is_ref_counted()) {
    error = {QGD_CALL_ERROR_INVALID_METHOD, 0, 0};
    QJH_ERROR("Can't free a RefCounted object.", "callp", "core/object/object.cpp");
    return;
  }
  if (o->call_locks.load(std::memory_order_acquire) > 0) {
    error = {QGD_CALL_ERROR_INVALID_METHOD, 0, 0};
    QJH_ERROR("Object is locked and can't be freed.", "callp", "core/object/object.cpp");
    return;
  }
  delete_object(o);
  // The object may be gone by now, so nothing after the deletion may touch it; object_call returns
  // straight away.
  error = {QGD_CALL_OK, 0, 0};
}

std::string script_file(const Script &script) {
  const std::string &path = script.path;
  if (path.rfind("res://", 0) != 0 && path.rfind("user://", 0) != 0) return {};
  auto slash = path.find_last_of('/');
  return path.substr(slash + 1);
}

}  // namespace

bool script_has_method(const Object *object, Name method) {
  std::shared_ptr<const Script> s = object->script();
  return s && find_script_method(*s, method.view()).owner != nullptr;
}

// Returns whether the script has the method, not whether the call succeeded. True with an error
// set means the arguments were refused, and the caller must not go on to look in the classes.
bool call_script(Object *object, Name method, const Value *const *args, std::int64_t argc, Value &ret,
                 qgd_call_error *error) {
  // Holding the shared pointer keeps the script and the method found in it alive, even if the
  // method replaces the object's script.
  std::shared_ptr<const Script> s = object->script();
  if (!s) return false;
  const ScriptMethod found = find_script_method(*s, method.view());
  if (found.owner == nullptr) return false;
  const qgd_call_error count = check_script_arg_count(found, method.view(), argc);
  if (count.error != QGD_CALL_OK) {
    ret = Value();
    if (error != nullptr) *error = count;
    return true;
  }
  // The script receives one contiguous span, while args points to scattered values, so they are
  // copied together. The copies last until the method returns.
  std::vector<Value> values;
  values.reserve(static_cast<std::size_t>(argc));
  for (std::int64_t i = 0; i < argc; ++i) values.push_back(*args[i]);
  Call call{object_value(object), std::span<const Value>(values)};
  // Exceptions stop here and become a printed error with a nil result. The error record is not
  // touched, so the caller sees whatever it held before, which is OK when coming from object_call.
  try {
    ret = (*found.fn)(call);
  } catch (const std::exception &e) {
    ret = Value();
    QJH_ERROR(cat("Script method '", method.view(), "' failed: ", e.what()), "callp",
              "modules/gdscript/gdscript.cpp");
  } catch (...) {
    ret = Value();
    QJH_ERROR(cat("Script method '", method.view(), "' failed."), "callp", "modules/gdscript/gdscript.cpp");
  }
  return true;
}

void call_extension_method(Object *object, const ExtensionMethod &method, const Value *const *args,
                           std::int64_t argc, Value &ret, qgd_call_error &error) {
  // Static methods have no instance to work on, so they receive null.
  void *instance = (method.flags & QGD_METHOD_FLAG_STATIC) ? nullptr : object->extension_instance();
  if (method.call) {
    // The callback writes into a constructed local value, and ret is replaced only after it
    // returns.
    Value result;
    error = {QGD_CALL_OK, 0, 0};
    method.call(method.userdata, instance, reinterpret_cast<const qgd_const_variant_ptr *>(args), argc,
                result.raw(), &error);
    ret = std::move(result);
    return;
  }
  // Without a variant-style callback the typed one is used, with ptrcall_extension_method taking
  // the values and filling in ret and error.
  if (method.ptrcall) {
    ptrcall_extension_method(object, method, args, argc, ret, error);
    return;
  }
  error = {QGD_CALL_ERROR_INVALID_METHOD, 0, 0};
}

// Fixed-parameter methods get exactly as many arguments as they declare, with gaps filled from the
// defaults and types converted. A wrong count stops the call before the method runs; a wrong type
// does not.
void call_native_method(Object *object, const NativeMethod &method, const Value *const *args,
                        std::int64_t argc, Value &ret, qgd_call_error &error) {
  error = {QGD_CALL_OK, 0, 0};
  // Vararg methods receive the arguments as given, with no count or type check here, and can
  // report problems through the error reference.
  if (method.vararg) {
    NativeCall call{*object, args, argc, error};
    ret = method.fn(call);
    return;
  }
  const auto count = static_cast<std::int64_t>(method.args.size());
  // Defaults belong to the last parameters. With three parameters and one default, required is 2;
  // a call with two arguments takes defaults[0] for index 2, since 2 - 2 is 0.
  const auto required = count - static_cast<std::int64_t>(method.defaults.size());
  if (!argument_count_ok(argc, method.args.size(), method.defaults.size(), error)) return;
  // As the engine's binds: a wrong type is reported, yet the method runs with the converted value.
  std::vector<Value> converted(static_cast<std::size_t>(count));
  // Points either at the caller's value, a default, or an entry of converted. That vector is sized
  // up front, so its entries do not move while pointers to them are collected.
  std::vector<const Value *> pointers(static_cast<std::size_t>(count));
  qgd_call_error type_error{QGD_CALL_OK, 0, 0};
  for (std::int64_t i = 0; i < count; ++i) {
    const PropInfo &param = method.args[static_cast<std::size_t>(i)];
    const Value *given = i < argc ? args[i] : &method.defaults[static_cast<std::size_t>(i - required)];
    // A parameter of nil type accepts anything, so it is neither checked nor converted.
    bool wrong = param.type != QGD_TYPE_NIL && !can_convert_strict(given->type(), param.type);
    if (!wrong && param.type == QGD_TYPE_OBJECT && !param.class_name.empty() &&
        given->type() == QGD_TYPE_OBJECT) {
      Object *o = value_object(*given);
      // A null object passes for any class; only a live object of an unrelated class is wrong.
      wrong = o && !o->class_info()->derives_from(classdb::find(param.class_name));
    }
    // Only the first mismatch is kept, so the report names the leftmost wrong argument.
    if (wrong && type_error.error == QGD_CALL_OK) {
      type_error = {QGD_CALL_ERROR_INVALID_ARGUMENT, static_cast<int32_t>(i),
                    static_cast<int32_t>(param.type)};
    }
    if (param.type != QGD_TYPE_NIL && given->type() != param.type) {
      converted[static_cast<std::size_t>(i)] = convert(*given, param.type);
      pointers[static_cast<std::size_t>(i)] = &converted[static_cast<std::size_t>(i)];
    } else {
      pointers[static_cast<std::size_t>(i)] = given;
    }
  }
  NativeCall call{*object, pointers.data(), count, error};
  ret = method.fn(call);
  // Applied last, so the type mismatch takes precedence over whatever the method itself put in
  // error.
  if (type_error.error != QGD_CALL_OK) error = type_error;
}

void object_call(Object *object, Name method, const Value *const *args, std::int64_t argc, Value &ret,
                 qgd_call_error &error) {
  error = {QGD_CALL_OK, 0, 0};
  // Checked before the lock below, because call_free refuses a locked object. It also comes before
  // the script lookup, so a script's own "free" is not reached.
  if (method == QJH_NAME("free")) {
    call_free(object, argc, error);
    return;
  }
  // Held until this function returns, covering the script, extension and native paths alike.
  CallLock lock(object);
  if (call_script(object, method, args, argc, ret, &error)) return;
  const ClassInfo *cls = object->class_info();
  if (const ExtensionMethod *m = classdb::find_extension_method(cls, method)) {
    call_extension_method(object, *m, args, argc, ret, error);
    return;
  }
  if (const NativeMethod *m = classdb::find_native_method(cls, method)) {
    call_native_method(object, *m, args, argc, ret, error);
    return;
  }
  error = {QGD_CALL_ERROR_INVALID_METHOD, 0, 0};
}

// Convenience form for values stored in a row: it builds the pointer array the main form expects.
// The pointers refer to the caller's values, which must stay in place during the call.
CallResult object_call(Object *object, Name method, std::span<const Value> args) {
  std::vector<const Value *> pointers;
  pointers.reserve(args.size());
  for (const Value &a : args) pointers.push_back(&a);
  CallResult result;
  object_call(object, method, pointers.data(), static_cast<std::int64_t>(pointers.size()), result.value,
              result.error);
  return result;
}

// Follows the same sources as object_call, including "free", which no class needs to declare.
bool object_has_method(Object *object, Name method) {
  if (method == QJH_NAME("free")) return true;
  if (script_has_method(object, method)) return true;
  return classdb::has_method(object->class_info(), method);
}

namespace {

void script_notification(Object *object, int what) {
  if (!script_has_method(object, QJH_NAME("_notification"))) return;
  Value arg(what);
  const Value *args[] = {&arg};
  Value ignored;
  // The result and any argument error are dropped: a notification has no way to report them.
  call_script(object, QJH_NAME("_notification"), args, 1, ignored);
}

void extension_notification(Object *object, int what, bool reversed) {
  const ClassInfo *ext = object->extension_class();
  if (ext && ext->info.notification_func) {
    ext->info.notification_func(object->extension_instance(), what, reversed ? 1 : 0);
  }
}

}  // namespace

// Forward notifications run native, extension, script; reversed ones run script, extension,
// native. The extension is in the middle both ways, so only the two ends swap.
void notify(Object *object, int what, bool reversed) {
  if (reversed) {
    script_notification(object, what);
  } else {
    object->native_notification(what, false);
  }
  extension_notification(object, what, reversed);
  if (reversed) {
    object->native_notification(what, true);
  } else {
    script_notification(object, what);
  }
}

// The script's text comes first, then the extension's, then the default. Once the script has the
// method its result is final: if it throws, the text is that of nil and the later sources are not
// tried.
std::string object_text(Object *object) {
  if (script_has_method(object, QJH_NAME("_to_string"))) {
    Value text;
    call_script(object, QJH_NAME("_to_string"), nullptr, 0, text);
    return to_str(text).text();
  }
  const ClassInfo *ext = object->extension_class();
  if (ext && ext->info.to_string_func) {
    qgd_bool valid = 0;
    Str out;
    ext->info.to_string_func(object->extension_instance(), &valid, &out);
    // valid starts at 0, so an extension that does not set it falls through to the default text.
    if (valid) return out.text();
  }
  return object->default_text();
}

std::string class_with_script(Object *object) {
  std::string text(object->class_name().view());
  if (std::shared_ptr<const Script> s = object->script()) {
    std::string file = script_file(*s);
    if (!file.empty()) text += "(" + file + ")";
  }
  return text;
}

std::string call_error_text(const std::string &target, const Value *const *args, std::int64_t argc,
                            const qgd_call_error &error) {
  std::string reason;
  switch (error.error) {
    case QGD_CALL_OK:
      return "Call OK";
    case QGD_CALL_ERROR_INVALID_ARGUMENT: {
      // The index comes from the callee and args may be null, so both are checked before the value
      // is read for its type.
      const char *from = (args && error.argument >= 0 && error.argument < argc)
                             ? type_name(args[error.argument]->type())
                             : "[missing argptr, type unknown]";
      // Indexes count from zero but the text counts from one: argument 0 is reported as "argument
      // 1".
      reason = cat("Cannot convert argument ", error.argument + 1, " from ", from, " to ",
                   type_name(static_cast<Type>(error.expected)));
      break;
    }
    case QGD_CALL_ERROR_TOO_MANY_ARGUMENTS:
    case QGD_CALL_ERROR_TOO_FEW_ARGUMENTS:
      reason = cat("Method expected ", error.expected, " argument(s), but called with ", argc);
      break;
    case QGD_CALL_ERROR_INVALID_METHOD:
      reason = "Method not found";
      break;
    case QGD_CALL_ERROR_INSTANCE_IS_NULL:
      reason = "Instance is null";
      break;
    case QGD_CALL_ERROR_METHOD_NOT_CONST:
      reason = "Method not const in const instance";
      break;
  }
  return cat("'", target, "': ", reason);
}

// Puts the class in front of the method name, as in "Node(player.gd)::jump"; with a null base the
// method name stands alone.
std::string call_error_text(Object *base, Name method, const Value *const *args, std::int64_t argc,
                            const qgd_call_error &error) {
  std::string target = base ? class_with_script(base) + "::" : std::string();
  target += method.view();
  return call_error_text(target, args, argc, error);
}

// Unwraps bound callables down to the innermost one, so the text names the real target and the
// argument numbers and count cover the call's arguments followed by the bound ones.
std::string callable_error_text(const CallableVal &callable, const Value *const *args, std::int64_t argc,
                                const qgd_call_error &error) {
  std::vector<Value> binds;
  const CallableVal *base = &callable;
  while (base->custom() && base->custom()->bound_base()) {
    base->custom()->bound_arguments(binds);
    base = base->custom()->bound_base();
  }
  std::vector<const Value *> all(args, args + argc);
  // Pointers into binds are taken only after the loop has finished, because growing the vector
  // would move its values.
  for (const Value &b : binds) all.push_back(&b);
  const auto count = static_cast<std::int64_t>(all.size());
  if (base->is_standard())
    return call_error_text(base->object(), base->method_name(), all.data(), count, error);
  // A custom callable has no object and method name to show, so its own text is the target.
  return call_error_text(base->text(), all.data(), count, error);
}

}  // namespace qjhost::detail
