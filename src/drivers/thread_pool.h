// The driver that runs a queue's jobs on a fixed set of threads of its own, started when the
// queue first takes work and joined when it shuts down. Each thread runs the work source's
// serve loop and is woken by one token per runnable job.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "drivers/driver.h"
#include "drivers/spawners.h"

namespace qj {

// Threads: as Driver says (main thread). The executor threads touch nothing of the driver: each
// holds its own name and its own reference to the work source.
class ThreadPoolDriver final : public Driver {
 public:
  // threads below 1 counts as 1.
  ThreadPoolDriver(std::shared_ptr<ThreadSpawner> spawner, std::uint64_t threads);

  JobDriverKind kind() const override { return spawner_->driver_kind(); }
  // The thread count, a space, and the spawner's description: "3 Native threads".
  std::string label() const override;
  // The threads asked for, also when fewer started.
  std::uint64_t executor_count() const override { return count_; }
  // Starts every thread it can; reports each refusal, and fails only when none started.
  std::optional<DriverError> start(std::shared_ptr<WorkSource> work, const ExecutorConfig &config) override;
  // Wakes n executors (nothing before start).
  void notify(std::uint64_t n) override;
  // Gives every started thread one token and joins them in creation order; always false. A
  // thread busy with a job finishes it first.
  bool join() override;
  // Same spawner and thread count; no threads, no work source.
  std::unique_ptr<Driver> recreate() const override;

  // The executor body: names the thread for the trace sink, then serves the work source until
  // the queue stops. Any thread (it runs on the new one).
  static ThreadBody spawn_executor(std::string name, std::shared_ptr<WorkSource> work);
  // "Jobs/{priority} pool {queue id} worker {index}". Any thread.
  static std::string thread_name(JobPriority priority, const std::string &queue_id, std::uint64_t index);

  // Threads that started and are not yet joined.
  std::size_t started_threads() const { return handles_.size(); }
  const std::shared_ptr<ThreadSpawner> &spawner() const { return spawner_; }
  bool has_work() const { return work_ != nullptr; }

 private:
  std::vector<std::unique_ptr<SpawnedThread>> handles_;  // in order of creation
  std::shared_ptr<ThreadSpawner> spawner_;
  std::uint64_t count_;
  std::shared_ptr<WorkSource> work_;
};

}  // namespace qj
