// The check of a compute job's workgroup counts against the device's limits. Plain values: any
// thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace qj {

// The first axis whose count is out of range.
struct GroupSizeError {
  char axis = 'x';
  std::int32_t count = 0;
  std::uint64_t limit = 0;
  // "{count} workgroups on {axis}, where the device runs 1 to {limit}"
  std::string text() const;
};

struct Workgroups {
  // Checks x, then y, then z: a count is valid from 1 to its axis's limit. A negative count is
  // below 1 whatever the limit; a count is compared with the limit only once it is positive, so
  // no signed value is ever read as unsigned.
  static std::optional<GroupSizeError> check(const std::array<std::int32_t, 3> &counts,
                                             const std::array<std::uint64_t, 3> &limits);
};

}  // namespace qj
