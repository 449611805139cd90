// What tests ask the operating system about a thread: its name, read back the way a debugger or
// profiler reads it (pthread_getname_np on Linux, GetThreadDescription on Windows), and the end
// of a thread the test holds no handle of.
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

// The end of one OS thread, watched from another. A thread that the library lets go must have
// ended before the test process exits: on Windows an exit that races a thread's own exit work
// can fail or hang in MinGW's thread runtime. Linux has no such race, so there it ends at once.
class OsThreadEnd {
 public:
  // Made on the thread to watch.
  static OsThreadEnd of_current_thread();
  OsThreadEnd(OsThreadEnd &&other) noexcept;
  OsThreadEnd &operator=(OsThreadEnd &&other) noexcept;
  ~OsThreadEnd();
  // Waits for the thread to end, up to a generous deadline; false when it had not ended by then.
  bool wait();

 private:
  OsThreadEnd() = default;
  void *handle_ = nullptr;
};

}  // namespace qj::testing
