/*
 * Tests a job's three workgroup counts against per-axis limits and returns the first misfit as
 * plain values, which text() formats only when called.
 */
#include "core/workgroups.h"

namespace qj {

std::string GroupSizeError::text() const {
  return std::to_string(count) + " workgroups on " + std::string(1, axis) + ", where the device runs 1 to " +
         std::to_string(limit);
}

std::optional<GroupSizeError> Workgroups::check(const std::array<std::int32_t, 3> &counts,
                                                const std::array<std::uint64_t, 3> &limits) {
  static constexpr char kAxes[3] = {'x', 'y', 'z'};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::int32_t count = counts[i];
    // With limits of 100 each, counts {8, 0, 200} report y with count 0, and z is not looked at; a
    // limit of 0 rejects every count.
    if (count < 1 || static_cast<std::uint64_t>(count) > limits[i])
      return GroupSizeError{kAxes[i], count, limits[i]};
  }
  return std::nullopt;
}

}  // namespace qj
