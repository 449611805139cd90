/*
 * Turns the cause of a refused thread start into text, choosing the wording by its type.
 */
#include "drivers/spawners.h"

#include <type_traits>

#include "gdx/format.h"

namespace qj {

std::string SpawnError::text() const {
  return std::visit(
      [](const auto &c) -> std::string {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, Os>) {
          return gdx::format("the OS refused a thread: {}", c.message);
        } else if constexpr (std::is_same_v<C, ThreadStart>) {
          return gdx::format("Thread.start() returned error {}", c.code);
        } else {
          // Any alternative without a branch above ends here, including one added later.
          return "Godot's Thread class is unavailable";
        }
      },
      cause);
}

}  // namespace qj
