// The project setting "quelt_jobs/render/fallback": what render and compute jobs that defer to
// their context do when no rendering device is available; every new context starts from it.
#pragma once

#include "enums/values.h"

namespace qj {

class FallbackSetting {
 public:
  // Main thread, SCENE initialization: adds the setting (value 1 unless the project has one),
  // its default and its editor property info.
  static void register_setting();
  // Any thread that builds a context: 0 or 1 read as ERROR, 2 as CPU_PATH, 3 as REFUSE, and
  // anything else (missing, not an integer, out of range) as ERROR, silently.
  static JobFallback read();
};

}  // namespace qj
