// Pointer calls of extension methods: arguments converted to the registered parameter types,
// defaults filling the missing ones, the return converted back.
#pragma once

#include "qjhost/host.h"

namespace qjhost::detail {

class Object;
struct ExtensionMethod;

void ptrcall_extension_method(Object *object, const ExtensionMethod &method, const Value *const *args,
                              std::int64_t argc, Value &ret, qgd_call_error &error);

}  // namespace qjhost::detail
