// What the operating system shows as the calling thread's name, read back the way a debugger or
// profiler reads it: pthread_getname_np on Linux, GetThreadDescription on Windows.
#pragma once

#include <string>

namespace qj::testing {

// Linux keeps the first 15 bytes of a thread's name; Windows keeps the whole name.
#if defined(_WIN32)
inline constexpr bool kOsCutsThreadNames = false;
#else
inline constexpr bool kOsCutsThreadNames = true;
#endif

// The calling thread's name in UTF-8; empty when it has none.
std::string current_os_thread_name();

}  // namespace qj::testing
