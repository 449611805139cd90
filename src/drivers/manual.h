// The driver of MANUAL queues: it never runs a job by itself; the queue runs only the jobs that
// a script chooses.
#pragma once

#include "drivers/driver.h"

namespace qj {

// Threads: as Driver says (main thread).
class ManualDriver final : public Driver {
 public:
  JobDriverKind kind() const override { return JobDriverKind::MANUAL; }
  std::string label() const override { return "manual"; }
  std::uint64_t executor_count() const override { return 0; }
  // Keeps nothing: the work source is released at once.
  std::optional<DriverError> start(std::shared_ptr<WorkSource> work, const ExecutorConfig &config) override;
  void notify(std::uint64_t) override {}
  bool join() override { return false; }
  std::unique_ptr<Driver> recreate() const override;
  bool claims_jobs() const override { return false; }
};

}  // namespace qj
