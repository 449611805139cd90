#pragma once

#include <cstdint>

namespace qj {

// A job's engine instance id, never 0 for a real job. The core moves keys between lists and
// threads and never looks behind them.
using Key = std::uint64_t;

}  // namespace qj
