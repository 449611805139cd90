#pragma once

#include <cstddef>

namespace qj {

// The size the hot groups of shared state are aligned to, so that data written by one group of
// threads does not share a cache line with data another group writes. 64 bytes on every
// processor the library is built for.
inline constexpr std::size_t kCacheLine = 64;

}  // namespace qj
