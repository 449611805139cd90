#include "load/dynamic_library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "base/prints.h"
#include "base/text.h"

namespace qjhost::detail {

#if defined(_WIN32)

namespace {

std::wstring utf16(const std::string &text) {
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), length);
  return out;
}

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
  std::wstring wide = utf16(path);
  // The loader wants backslashes; the engine's paths use forward ones.
  for (wchar_t &c : wide) {
    if (c == L'/') c = L'\\';
  }
  HMODULE module = LoadLibraryW(wide.c_str());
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
  void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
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
