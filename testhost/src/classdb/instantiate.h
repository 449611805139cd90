// Making objects of a class: the engine's construction (without POSTINITIALIZE for
// classdb_construct_object2) and ClassDB.instantiate (with it, and with its error texts).
// Any thread.
#pragma once

#include "qjhost/host.h"
#include "variant/names.h"

namespace qjhost::detail {

class Object;
struct ClassInfo;

// A native class's constructor, or an extension class's create_instance; null when the class
// cannot be instantiated.
Object *construct_object(const ClassInfo *cls, bool notify_postinitialize);
// ClassDB.instantiate: a Ref for RefCounted classes, a plain Object otherwise; nil and one
// printed error on failure.
Value instantiate(Name class_name);

}  // namespace qjhost::detail
