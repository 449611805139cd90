/*
 * Lets the main thread wait without starving threads that are blocked on the rendering server, by
 * alternating a short wait supplied by the caller with a flush.
 */
#include "render/server_flush.h"

#include <algorithm>

#include "gdx/object.h"
#include "gdx/string.h"

namespace qj {

namespace {
constexpr std::chrono::steady_clock::duration kSlice = std::chrono::milliseconds(5);
}

void ServerFlush::flush() {
  const gdx::Object server = gdx::singleton_if_present(GDX_NAME("RenderingServer"));
  if (!server.is_null()) server.call(GDX_NAME("force_sync"));
}

bool ServerFlush::wait_in_slices(const std::function<bool(std::chrono::steady_clock::duration)> &wait,
                                 std::optional<std::chrono::steady_clock::duration> patience) {
  const auto deadline =
      patience ? std::chrono::steady_clock::now() + *patience : std::chrono::steady_clock::time_point::max();
  while (true) {
    const auto left = deadline - std::chrono::steady_clock::now();
    // With 12 ms of patience the slices are at most 5, 5 and 2 ms. Zero patience still calls wait
    // once, with a zero slice.
    if (wait(std::clamp(left, std::chrono::steady_clock::duration::zero(), kSlice))) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    flush();
  }
}

}  // namespace qj
