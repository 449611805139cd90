#include "core/bindings.h"

#include <set>

namespace qj {

std::vector<std::uint32_t> UniformBindings::assign(std::span<const UniformKey> keys) {
  std::set<std::uint32_t> taken;
  for (const UniformKey &key : keys)
    if (key.explicit_binding) taken.insert(*key.explicit_binding);
  std::vector<std::uint32_t> out;
  out.reserve(keys.size());
  // 64 bits: the cursor may pass the last 32-bit number without wrapping round to 0.
  std::uint64_t cursor = 0;
  for (const UniformKey &key : keys) {
    if (key.explicit_binding) {
      out.push_back(*key.explicit_binding);
      continue;
    }
    while (taken.contains(static_cast<std::uint32_t>(cursor))) ++cursor;
    out.push_back(static_cast<std::uint32_t>(cursor));
    ++cursor;
  }
  return out;
}

}  // namespace qj
