// Object.call and what goes with it: the script first, then extension methods, then the
// host's native methods; has_method; notifications through the whole chain; the object's text
// and the engine's call-error texts. Any thread (the object must be alive).
#pragma once

#include <span>
#include <string>

#include "callable/callable.h"
#include "qjhost/host.h"
#include "variant/names.h"

namespace qjhost::detail {

class Object;
struct ExtensionMethod;
struct NativeMethod;

// Object::callp: free() first (refused on RefCounted and locked objects), then, with the
// object locked, the script, extension methods and native methods.
void object_call(Object *object, Name method, const Value *const *args, std::int64_t argc, Value &ret,
                 qgd_call_error &error);
CallResult object_call(Object *object, Name method, std::span<const Value> args);

bool object_has_method(Object *object, Name method);  // free, script methods and bound methods

// A script method, when the attached script (or a base script) has it: true and the result (a
// call error in error, when given, for a call the script refuses); false otherwise.
bool script_has_method(const Object *object, Name method);
bool call_script(Object *object, Name method, const Value *const *args, std::int64_t argc, Value &ret,
                 qgd_call_error *error = nullptr);

void call_extension_method(Object *object, const ExtensionMethod &method, const Value *const *args,
                           std::int64_t argc, Value &ret, qgd_call_error &error);
void call_native_method(Object *object, const NativeMethod &method, const Value *const *args,
                        std::int64_t argc, Value &ret, qgd_call_error &error);

// Object::notification: forward is native (Object first), extension, script; reversed is
// script, extension (p_reversed true), native (leaf first).
void notify(Object *object, int what, bool reversed = false);

// Object::to_string: the script's _to_string, the extension's to_string, else "<Class#id>".
std::string object_text(Object *object);
// The class as error texts show it: "Class" or "Class(script.gd)".
std::string class_with_script(Object *object);

// Variant::get_call_error_text: "'Class::method': reason".
std::string call_error_text(Object *base, Name method, const Value *const *args, std::int64_t argc,
                            const qgd_call_error &error);
std::string call_error_text(const std::string &target, const Value *const *args, std::int64_t argc,
                            const qgd_call_error &error);
// The same for a Callable (bound arguments counted).
std::string callable_error_text(const CallableVal &callable, const Value *const *args, std::int64_t argc,
                                const qgd_call_error &error);

}  // namespace qjhost::detail
