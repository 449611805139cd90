#include "drivers/thread_name.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace qj::platform {

std::string utf8_prefix(std::string_view name, std::size_t max_bytes) {
  if (name.size() <= max_bytes) return std::string(name);
  std::size_t end = max_bytes;
  // Back off continuation bytes (10xxxxxx) so that the cut falls before a lead byte.
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return std::string(name.substr(0, end));
}

#if defined(_WIN32)

namespace {

using SetThreadDescriptionFn = HRESULT(WINAPI *)(HANDLE, PCWSTR);

// Windows 10 1607 and later have SetThreadDescription; looked up so that older systems still
// load the library.
SetThreadDescriptionFn set_thread_description() {
  static const SetThreadDescriptionFn fn = [] {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    FARPROC proc = kernel ? GetProcAddress(kernel, "SetThreadDescription") : nullptr;
    // Through the generic function type, which converts to any other without a warning.
    return reinterpret_cast<SetThreadDescriptionFn>(reinterpret_cast<void (*)()>(proc));
  }();
  return fn;
}

std::wstring utf16(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), length);
  return out;
}

}  // namespace

void name_current_thread(std::string_view name) {
  const SetThreadDescriptionFn set = set_thread_description();
  if (!set) return;
  const std::wstring wide = utf16(name);
  set(GetCurrentThread(), wide.c_str());
}

#else

namespace {
// Linux keeps 16 bytes with the terminating zero.
constexpr std::size_t kNameBytes = 15;
}  // namespace

void name_current_thread(std::string_view name) {
  const std::string kept = utf8_prefix(name, kNameBytes);
  pthread_setname_np(pthread_self(), kept.c_str());
}

#endif

}  // namespace qj::platform
