/*
 * Implements a driver that holds no state, so recreating it needs nothing copied over.
 */
#include "drivers/manual.h"

namespace qj {

std::optional<DriverError> ManualDriver::start(std::shared_ptr<WorkSource> work, const ExecutorConfig &) {
  work.reset();
  return std::nullopt;
}

std::unique_ptr<Driver> ManualDriver::recreate() const {
  return std::make_unique<ManualDriver>();
}

}  // namespace qj
