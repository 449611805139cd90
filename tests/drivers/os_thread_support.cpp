/*
 * Reads the calling thread's name from the operating system and lets one thread wait for another's
 * end. On Windows the watcher owns a thread handle, which moves with it and is closed by its
 * destructor. Elsewhere no handle is opened and the wait succeeds at once.
 */
#include "drivers/os_thread.h"

#include <utility>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace qj::testing {

#if defined(_WIN32)

std::string current_os_thread_name() {
  // Windows 10 1607 and later; MinGW's headers do not declare it.
  using GetThreadDescriptionFn = HRESULT(WINAPI *)(HANDLE, PWSTR *);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  FARPROC proc = kernel ? GetProcAddress(kernel, "GetThreadDescription") : nullptr;
  if (!proc) return {};
  const auto get = reinterpret_cast<GetThreadDescriptionFn>(reinterpret_cast<void (*)()>(proc));
  PWSTR wide = nullptr;
  if (FAILED(get(GetCurrentThread(), &wide)) || !wide) return {};
  std::string out;
  // The length -1 makes the count include the terminating zero: the name "Q1" gives 3 bytes, cut
  // to 2 below, and an empty name gives 1 and is skipped.
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (bytes > 1) {
    out.resize(static_cast<std::size_t>(bytes));
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, out.data(), bytes, nullptr, nullptr);
    out.pop_back();  // the terminating zero
  }
  LocalFree(wide);
  return out;
}

OsThreadEnd OsThreadEnd::of_current_thread() {
  OsThreadEnd end;
  // GetCurrentThread gives a pseudo-handle that means whichever thread uses it, so another thread
  // needs a real one.
  end.handle_ = OpenThread(SYNCHRONIZE, FALSE, GetCurrentThreadId());
  return end;
}

OsThreadEnd::~OsThreadEnd() {
  if (handle_) CloseHandle(handle_);
}

bool OsThreadEnd::wait() {
  // False too without a handle, as after a move or a failed open.
  return handle_ && WaitForSingleObject(handle_, 30000) == WAIT_OBJECT_0;
}

#else

std::string current_os_thread_name() {
  char name[64] = {};
  pthread_getname_np(pthread_self(), name, sizeof(name));
  return name;
}

OsThreadEnd OsThreadEnd::of_current_thread() {
  return OsThreadEnd();
}

OsThreadEnd::~OsThreadEnd() = default;

bool OsThreadEnd::wait() {
  return true;
}

#endif

OsThreadEnd::OsThreadEnd(OsThreadEnd &&other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

// The swap leaves the old handle to the other object's destructor.
OsThreadEnd &OsThreadEnd::operator=(OsThreadEnd &&other) noexcept {
  std::swap(handle_, other.handle_);
  return *this;
}

}  // namespace qj::testing
