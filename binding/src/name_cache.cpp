// The process-wide list of cached names.
#include <mutex>

#include "gdx/string.h"

namespace gdx {
namespace detail {

std::atomic<std::uint64_t> g_name_generation{0};

namespace {
// Guards the list and every slot's making and release.
std::mutex g_names_mutex;
CachedName *g_names_head = nullptr;
}  // namespace

void new_name_generation() {
  std::lock_guard lock(g_names_mutex);
  g_name_generation.fetch_add(1, std::memory_order_release);
}

}  // namespace detail

const StringName &CachedName::make() {
  std::lock_guard lock(detail::g_names_mutex);
  const std::uint64_t now = detail::g_name_generation.load(std::memory_order_relaxed);
  if (generation_.load(std::memory_order_relaxed) != now) {
    if (!linked_) {
      next_ = detail::g_names_head;
      detail::g_names_head = this;
      linked_ = true;
    }
    // A name of an earlier engine is abandoned, never released: that engine is gone.
    new (storage_) StringName(text_);
    generation_.store(now, std::memory_order_release);
  }
  return *std::launder(reinterpret_cast<const StringName *>(storage_));
}

namespace detail {

void release_cached_names() {
  std::lock_guard lock(g_names_mutex);
  const std::uint64_t now = g_name_generation.load(std::memory_order_relaxed);
  for (CachedName *slot = g_names_head; slot != nullptr; slot = slot->next_) {
    if (slot->generation_.load(std::memory_order_relaxed) != now) continue;
    std::launder(reinterpret_cast<StringName *>(slot->storage_))->~StringName();
    slot->generation_.store(0, std::memory_order_release);
  }
}

}  // namespace detail
}  // namespace gdx
