// Registering the defined classes with the engine, level by level, and their class reference.
// The entry helper (gdx/entry.h) calls these; they are public for libraries that run their own
// entry. Main thread (the engine's initialization thread).
#pragma once

#include <string>
#include <vector>

#include "gdx/detail/class_record.h"

namespace gdx {

// Registers every defined class of the level, in definition order (methods, virtuals, signals,
// constants, then properties), then runs each class's after_register functions.
void register_classes(Level level);
// Unregisters the level's classes in reverse order of registration (before_unregister first).
void unregister_classes(Level level);
// Hands the editor one class reference document per registered class.
void register_documentation();
// Forgets registration state left from an earlier engine in this process (a new load).
void reset_registration();

// The class reference XML of one defined class (as register_documentation sends it).
std::string class_reference_xml(const detail::ClassRecord &record);
// Names of the library's classes now registered, in registration order.
std::vector<std::string> registered_class_names();

}  // namespace gdx
