// Object.set / Object.get: the extension's set/get callbacks first, then the properties
// registered in ClassDB (through their setter and getter methods). Any thread.
#pragma once

#include "qjhost/host.h"
#include "variant/names.h"

namespace qjhost::detail {

class Object;

bool object_set(Object *object, Name property, const Value &value);
Value object_get(Object *object, Name property, bool &valid);

}  // namespace qjhost::detail
