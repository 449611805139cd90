/*
 * Opens an extension's shared library and finds symbols in it, with one set of functions compiled
 * per platform. A failed open is reported with the system's own reason and gives null; a missing
 * symbol gives null without a report.
 */
#include "load/dynamic_library.h"

#if defined(_WIN32)
#include <windows.h>

#include <filesystem>
#else
#include <dlfcn.h>
#endif

#include "base/prints.h"
#include "base/text.h"

namespace qjhost::detail {

#if defined(_WIN32)

namespace {

// With the allocate flag the system stores a buffer of its own through the pointer, hence the cast
// and the LocalFree. Trailing line ends and periods are dropped because the caller adds its own
// period. If no text is found, the code itself is shown, such as "error 126".
std::string system_message(DWORD code) {
  char *buffer = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<char *>(&buffer), 0, nullptr);
  std::string out = length && buffer ? std::string(buffer, length) : cat("error ", static_cast<long>(code));
  if (buffer) LocalFree(buffer);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.')) out.pop_back();
  return out;
}

}  // namespace

const char *platform_name() {
  return "windows";
}

void *open_dynamic_library(const std::string &path) {
  // The path is UTF-8 with forward slashes; the loader wants UTF-16 with backslashes.
  std::filesystem::path file(std::u8string(path.begin(), path.end()));
  file.make_preferred();
  HMODULE module = LoadLibraryW(file.c_str());
  if (!module) {
    QJH_ERROR(cat("Can't open dynamic library: ", path, ". Error: ", system_message(GetLastError()), "."),
              "open_dynamic_library", "platform/windows/os_windows.cpp");
    return nullptr;
  }
  return module;
}

void *dynamic_library_symbol(void *handle, const std::string &symbol) {
  FARPROC address = GetProcAddress(static_cast<HMODULE>(handle), symbol.c_str());
  return reinterpret_cast<void *>(address);
}

#else

const char *platform_name() {
  return "linux";
}

void *open_dynamic_library(const std::string &path) {
  // RTLD_NOW resolves undefined symbols here, so a missing function fails the open instead of a
  // later call. RTLD_LOCAL keeps this library's symbols from satisfying those of libraries opened
  // later.
  void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // dlerror clears the message it returns, so it is called once and kept.
    const char *why = dlerror();
    QJH_ERROR(cat("Can't open dynamic library: ", path, ". Error: ", why ? why : "unknown", "."),
              "open_dynamic_library", "drivers/unix/os_unix.cpp");
  }
  return handle;
}

void *dynamic_library_symbol(void *handle, const std::string &symbol) {
  return dlsym(handle, symbol.c_str());
}

#endif

}  // namespace qjhost::detail
