// Pointer calls of extension methods: arguments converted to the registered parameter types,
// defaults filling the missing ones, the return converted back. Two callers do this in the
// engine, with different return slots: a C++ caller (a bound method calling another) passes
// storage of the return type, and a typed script call (the validated call) passes the payload of
// a Variant already set to the return type.
#pragma once

#include "qjhost/host.h"

namespace qjhost::detail {

class Object;
struct ExtensionMethod;

// The C++ caller's pointer call. A Ref<T> return leaves one reference in the storage, which
// the caller releases.
void ptrcall_extension_method(Object *object, const ExtensionMethod &method, const Value *const *args,
                              std::int64_t argc, Value &ret, qgd_call_error &error);
// The validated call: each argument and the return slot are Variants of the registered types,
// passed by their payload (a Variant-typed one by itself). After the call an Object return only
// gets its instance id refreshed; nothing takes a reference for it, so the Variant's release
// drops whatever reference the method left there.
void validated_call_extension_method(Object *object, const ExtensionMethod &method, const Value *const *args,
                                     std::int64_t argc, Value &ret, qgd_call_error &error);

}  // namespace qjhost::detail
