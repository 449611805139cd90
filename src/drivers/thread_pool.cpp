/*
 * Starts up to count_ threads, each holding its own reference to the work source, and wakes them
 * through that same source. Until start has stored work_, notify does nothing. The queue must
 * already be stopping when join is called, because only then does a token end an executor's loop
 * and let the wait finish.
 */
#include "drivers/thread_pool.h"

#include <algorithm>
#include <utility>

#include "enums/values.h"
#include "gdx/format.h"
#include "gdx/print.h"
#include "trace/sink.h"

namespace qj {

ThreadPoolDriver::ThreadPoolDriver(std::shared_ptr<ThreadSpawner> spawner, std::uint64_t threads)
    : spawner_(std::move(spawner)), count_(std::max<std::uint64_t>(threads, 1)) {}

std::string ThreadPoolDriver::label() const {
  return gdx::format("{} {}", count_, spawner_->describe());
}

std::string ThreadPoolDriver::thread_name(JobPriority priority, const std::string &queue_id,
                                          std::uint64_t index) {
  return gdx::format("Jobs/{} pool {} worker {}", display_name(priority), queue_id, index);
}

ThreadBody ThreadPoolDriver::spawn_executor(std::string name, std::shared_ptr<WorkSource> work) {
  return [name = std::move(name), work = std::move(work)] {
    Trace::register_thread(name);
    work->serve();
  };
}

std::optional<DriverError> ThreadPoolDriver::start(std::shared_ptr<WorkSource> work,
                                                   const ExecutorConfig &config) {
  std::optional<SpawnError> last_error;
  for (std::uint64_t i = 0; i < count_; ++i) {
    std::string name = thread_name(config.priority, config.queue_id, i);
    // Both arguments are copied: the name is needed again on the next line, the work source in
    // later rounds and after the loop.
    ThreadBody body = spawn_executor(name, work);
    SpawnResult spawned = spawner_->spawn(name, config.priority, std::move(body));
    if (spawned.ok()) {
      handles_.push_back(spawned.take_thread());
      continue;
    }
    GDX_ERROR(gdx::format("JobQueue: Could not start thread {} for '{}': {}.", i, config.queue_id,
                          spawned.error().text()));
    last_error = spawned.error();
  }
  // Kept whatever happened, so that join and notify keep working on a pool that failed.
  work_ = std::move(work);
  // With 3 threads asked for and the second refused, handles_ holds workers 0 and 2 and start
  // succeeds; only a pool without threads returns the last refusal.
  if (handles_.empty() && last_error) return DriverError{label(), std::move(*last_error)};
  return std::nullopt;
}

void ThreadPoolDriver::notify(std::uint64_t n) {
  if (work_) work_->wake(n);
}

bool ThreadPoolDriver::join() {
  // One token each: an executor leaves its loop at the first token it takes once the queue
  // is stopping.
  if (work_) work_->wake(handles_.size());
  // Moved out first, so a second join hands out 0 tokens and waits for nothing.
  std::vector<std::unique_ptr<SpawnedThread>> joining = std::move(handles_);
  handles_.clear();
  for (std::unique_ptr<SpawnedThread> &handle : joining) handle->join();
  return false;
}

std::unique_ptr<Driver> ThreadPoolDriver::recreate() const {
  return std::make_unique<ThreadPoolDriver>(spawner_, std::max<std::uint64_t>(count_, 1));
}

}  // namespace qj
