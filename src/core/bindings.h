// The binding numbers of one uniform set: entries with an integer key keep that number, the
// others take, in order, the lowest numbers no integer key uses. A plain function: any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qj {

// One entry's key: an explicit binding number, or none for an automatic one.
struct UniformKey {
  std::optional<std::uint32_t> explicit_binding;
};

struct UniformBindings {
  // One binding per key, in order; no two entries of one set share a number.
  static std::vector<std::uint32_t> assign(std::span<const UniformKey> keys);
};

}  // namespace qj
