/*
 * Words a failed driver start as one message: driver label, last refusal, two remedies.
 */
#include "drivers/driver.h"

#include "gdx/format.h"

namespace qj {

std::string DriverError::text() const {
  return gdx::format(
      "{} could not start any executor ({}). Check the platform's thread limits, or use "
      "JobQueue.Driver.MAIN_THREAD.",
      label, cause.text());
}

}  // namespace qj
