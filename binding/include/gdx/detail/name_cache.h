// StringNames for fixed texts, made once per engine and shared by every thread:
//   obj.call(GDX_NAME("emit_signal"), ...)
// or a static gdx::CachedName member for a name kept in a table. get() is lock-free once the name
// exists; the first use takes a process-wide mutex. A new engine (load_api) starts a new
// generation, so names are never carried from one engine to the next.
// Include gdx/string.h rather than this file: the inline lookup needs StringName complete.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string_view>

namespace gdx {

class StringName;

namespace detail {
extern std::atomic<std::uint64_t> g_name_generation;
// Loading thread only.
void new_name_generation();
// Releases every cached name of the current engine (while it is still alive). Called when the
// library's last level is deinitialized, when no other thread uses the binding.
void release_cached_names();
}  // namespace detail

// Any thread.
class CachedName {
 public:
  constexpr explicit CachedName(std::string_view text) : text_(text) {}
  CachedName(const CachedName &) = delete;
  CachedName &operator=(const CachedName &) = delete;

  const StringName &get() {
    if (generation_.load(std::memory_order_acquire) ==
        detail::g_name_generation.load(std::memory_order_relaxed))
      return *std::launder(reinterpret_cast<const StringName *>(storage_));
    return make();
  }
  std::string_view text() const { return text_; }

 private:
  friend void detail::release_cached_names();
  const StringName &make();

  std::string_view text_;
  std::atomic<std::uint64_t> generation_{0};
  CachedName *next_ = nullptr;  // list of every cached name that was ever made
  bool linked_ = false;
  alignas(8) unsigned char storage_[8] = {};
};

namespace detail {

template <std::size_t N>
struct NameLiteral {
  char text[N];
  constexpr NameLiteral(const char (&value)[N]) { std::copy_n(value, N, text); }
};

template <NameLiteral Text>
const StringName &cached_name() {
  static CachedName slot(std::string_view(Text.text, sizeof(Text.text) - 1));
  return slot.get();
}

}  // namespace detail
}  // namespace gdx

#define GDX_NAME(text) (::gdx::detail::cached_name<text>())
