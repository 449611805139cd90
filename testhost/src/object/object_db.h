// The ObjectDB: instance ids and lookup. Ids: bits 0-23 the slot, bits 24-62 a 39-bit validator
// from a counter bumped on every registration (never 0), bit 63 set for RefCounted objects.
// Any thread; its mutex is a leaf lock.
#pragma once

#include <cstdint>
#include <vector>

#include "qjhost/host.h"

namespace qjhost::detail {

class Object;

namespace object_db {

ObjectId add(Object *object, bool ref_counted);
void remove(ObjectId id);
// The object, or null; nothing keeps it alive afterwards.
Object *get(ObjectId id);
// The object as a Value: a strong reference for a RefCounted one, taken under the lock so that
// a concurrent last release cannot delete it in between. Nil when gone or dying.
Value get_value(ObjectId id);
std::size_t count();
std::vector<ObjectId> ids();

}  // namespace object_db
}  // namespace qjhost::detail
