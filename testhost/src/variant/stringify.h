// The engine's str(): how each Variant prints.
#pragma once

#include <string>

#include "qjhost/host.h"

namespace qjhost::detail {

std::string stringify(const Value &v);
// A float as the engine prints it: shortest round-trip digits, ".0" added to whole numbers.
std::string float_text(double f);

}  // namespace qjhost::detail
