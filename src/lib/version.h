// JobVersion: the library's version as scripts see it. Plain value class: any thread.
#pragma once

#include "gdx/class.h"
#include "gdx/string.h"

namespace qj {

inline constexpr const char *LIBRARY_VERSION = "0.1.0-rc.3";

class JobVersion : public gdx::Extension {
 public:
  gdx::String version() const;
};

}  // namespace qj
