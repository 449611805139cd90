// Object values: building a Variant that holds an object, and reading one.
#pragma once

#include "qjhost/host.h"

namespace qjhost::detail {

class Object;

// A Value holding the object: for a RefCounted one, init_ref() (a strong reference; nil when
// the object is already dying). Null gives an Object value holding null.
Value object_value(Object *object);
// A Value taking over one reference the caller already holds on a RefCounted object.
Value adopt_object_value(Object *object);
// The live object of an Object value, or null: a freed non-RefCounted object reads as null.
Object *value_object(const Value &value);
// The stored pointer without the liveness check (only for the id and type checks).
Object *value_object_unchecked(const Value &value);

}  // namespace qjhost::detail
