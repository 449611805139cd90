// Naming operating-system threads for debuggers and profilers. Linux keeps 15 bytes of a name;
// Windows keeps all of it (SetThreadDescription, where the system has it).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qj::platform {

// Names the calling thread. The name is a diagnostic: a system that refuses it, or has no
// thread names, leaves the thread unnamed. Any thread, about itself.
void name_current_thread(std::string_view name);

// At most max_bytes bytes of name, cut before a character so that no UTF-8 sequence is split.
// Any thread.
std::string utf8_prefix(std::string_view name, std::size_t max_bytes);

}  // namespace qj::platform
