// The engine's deletion path (memdelete): PREDELETE reversed (script, extension, native leaf
// to Object; a handler may cancel), then the extension's free_instance, connections dropped in
// both directions, removal from ObjectDB, and the binding free callbacks. Any thread that owns
// the deletion (the last RefCounted release, or free() and object_destroy).
#pragma once

namespace qjhost::detail {

class Object;

// Returns false when a PREDELETE handler cancelled the deletion (the object lives on).
bool delete_object(Object *object);

}  // namespace qjhost::detail
