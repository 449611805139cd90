// The engine's OS layer for extension libraries, one implementation per platform: dlopen and
// dlsym on Linux, LoadLibraryW and GetProcAddress on Windows. Libraries stay loaded for the
// process. Main thread.
#pragma once

#include <string>

namespace qjhost::detail {

// The platform's name in a .gdextension file's library keys: "linux" or "windows".
const char *platform_name();

// Opens the library at path; on failure prints the engine's error and returns null.
void *open_dynamic_library(const std::string &path);

// The address of the named symbol in an opened library; null when it has none.
void *dynamic_library_symbol(void *handle, const std::string &symbol);

}  // namespace qjhost::detail
