// How many processors this process may run on.
#pragma once

#include <cstdint>

namespace qj {

// The processors available to this process, as the operating system reports them (its
// affinity); 1 when that cannot be learned. Any thread.
std::uint64_t available_processors();

}  // namespace qj
