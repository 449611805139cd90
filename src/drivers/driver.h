// A queue's driver: the strategy that decides on which threads its jobs run. It pulls jobs from
// the queue's WorkSource and never sees a job or a queue object.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/work_source.h"
#include "drivers/spawners.h"
#include "enums/values.h"

namespace qj {

// What a queue hands its driver when it starts it. Plain value: any thread.
struct ExecutorConfig {
  std::string queue_id;                        // the queue's id text, used in executor thread names
  JobPriority priority = JobPriority::NORMAL;  // passed on to the threads the driver starts
};

// Why a driver could not start a single executor. Plain value: any thread.
struct DriverError {
  std::string label;  // the driver's label
  SpawnError cause;   // the last refusal

  std::string text() const;
};

// Runs the queue's runnable jobs on the calling thread, now. Main thread only.
using MainThreadDrain = std::function<void()>;

// The execution strategy a queue owns one of. Made unstarted, started once by the queue's first
// submission, notified any number of times, joined once by its shutdown, released with it;
// releasing joins nothing (the queue joins first).
// Threads: every operation on the main thread only. The queue holds its driver in use for the
// length of each call, so an implementation never calls back into its queue.
class Driver {
 public:
  virtual ~Driver() = default;

  // The kind scripts read as the queue's driver; it also picks the form of the queue's id.
  virtual JobDriverKind kind() const = 0;
  // Names the driver in the queue's id.
  virtual std::string label() const = 0;
  // Executors the driver runs: scripts read it as the queue's num_threads.
  virtual std::uint64_t executor_count() const = 0;
  // Once, at the queue's first submission, before any job is looked at: keeps the work source as
  // needed and starts the executors. The error only when no executor could start at all.
  virtual std::optional<DriverError> start(std::shared_ptr<WorkSource> work,
                                           const ExecutorConfig &config) = 0;
  // n (at least 1) jobs have just become runnable.
  virtual void notify(std::uint64_t n) = 0;
  // After the queue switched to stopping: makes the executors leave and waits for them. True
  // means it cannot join now (a drain is running on this very stack) and the queue puts its
  // shutdown off.
  virtual bool join() = 0;
  // A fresh, unstarted driver of the same kind and configuration, for a rebuilt queue; never
  // copies started state (threads, tasks, work source).
  virtual std::unique_ptr<Driver> recreate() const = 0;
  // The function that runs the queue's runnable jobs on the main thread now; empty unless the
  // driver runs jobs on the main thread.
  virtual MainThreadDrain main_thread_drain() const { return {}; }
  // Whether the executors claim jobs by themselves; false means jobs run only when the queue
  // runs a chosen one.
  virtual bool claims_jobs() const { return true; }
};

}  // namespace qj
