// WorkerCore: the queue, consumer and lifecycle state of one JobWorker, held by the worker in a
// std::shared_ptr so that an operation running script handlers keeps it while a handler frees
// the worker. The core reaches its worker object only by instance id, and skips what needs the
// object once it is gone.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "drivers/factory.h"
#include "enums/values.h"
#include "gdx/callable.h"
#include "gdx/containers.h"
#include "gdx/object.h"
#include "gdx/string.h"
#include "job/class.h"
#include "queue/class.h"
#include "queue/stats.h"

namespace qj {

// What a submission that creates a queue gives it, read from the worker's properties.
struct QueueSettings {
  std::uint64_t batch_size = 1;
  std::uint64_t num_threads = 0;
  JobDriverKind driver = JobDriverKind::GODOT_THREADS;
};

// A worker's delivery totals at one moment, read under a short shared bind. Any thread.
struct Totals {
  std::int64_t delivered = 0;
  std::int64_t discarded = 0;
  std::int64_t dispatch_usec = 0;
};
Totals read_totals(const gdx::Ref<JobDeliveryStats> &stats);

// Threads: the operations that change queues or consumers, and the lifecycle, run on the main
// thread (those that check report an error elsewhere). The readers (queues, consumer lookups,
// the flags) may be called from any thread: they copy under the core's mutex or read atomics.
// The mutex is a leaf: no call out of the core (a queue, a script, a reference released) is
// made while it is held.
class WorkerCore : public std::enable_shared_from_this<WorkerCore> {
 public:
  explicit WorkerCore(gdx::ObjectId worker);
  WorkerCore(const WorkerCore &) = delete;
  WorkerCore &operator=(const WorkerCore &) = delete;
  ~WorkerCore();

  // --- any thread ---------------------------------------------------------------------------
  gdx::ObjectId worker_id() const { return worker_; }
  // The same totals object for the worker's whole life.
  const gdx::Ref<JobDeliveryStats> &stats() const { return stats_; }
  bool exiting() const { return exiting_.load(); }
  bool stop_in_progress() const { return stop_in_progress_.load(); }
  std::uint64_t generation() const { return generation_.load(); }
  // The present queues, LOW first.
  std::vector<gdx::Ref<JobQueue>> queues() const;
  gdx::Ref<JobQueue> queue_at(JobPriority priority) const;
  // job id -> callable, a new Dictionary.
  gdx::Dictionary using_callables() const;
  bool has_consumers() const;
  void set_driver_factory(std::optional<DriverFactory> factory);

  // --- main thread: submission and registration (submit.cpp) ----------------------------------
  // The error of a call made off the main thread: "JobWorker: {phrase} on the main thread.".
  static std::string main_thread_error(std::string_view phrase);
  std::uint64_t submit(std::vector<gdx::Ref<Job>> jobs, JobPriority priority, bool park,
                       const QueueSettings &settings);
  bool register_queue(const gdx::Ref<JobQueue> &queue);

  // --- main thread: consumers and the batch route (routing.cpp) -------------------------------
  bool use(const gdx::StringName &job_id, const gdx::Callable &method);
  void stop_using(const gdx::StringName &job_id);
  // The route a registered queue gets: two function values holding the worker's id only.
  std::shared_ptr<const BatchRoute> route_for() const;
  static void on_batch(gdx::ObjectId worker, const gdx::StringName &job_id, const gdx::Array &batch);
  static bool wants_batches(gdx::ObjectId worker);

  // --- main thread: lifecycle (lifecycle.cpp) -------------------------------------------------
  void stop_queues(bool silent);
  void stop(bool silent);
  void start_queues();
  void restart();
  void exit_tree();
  void enter_tree();
  // Admits parked jobs on every queue; false when the worker has no queue or has stopped.
  bool tick();
  // A worker freed on another thread: its stop runs on the main thread in a deferred call.
  void hand_stop_to_main();
  // Turns the node's processing off, unless the node's script processes frames of its own
  // (the engine would stop the script's _process too) or the worker is gone.
  void processing_off() const;

  // The live worker object, or a null handle once it is gone. Main thread.
  gdx::Object worker_object() const;

 private:
  struct Consumer {
    gdx::StringName id;
    gdx::Callable method;
  };

  const gdx::ObjectId worker_;
  const gdx::Ref<JobDeliveryStats> stats_;
  std::atomic<bool> exiting_{false};
  std::atomic<bool> stop_in_progress_{false};
  std::atomic<bool> detached_{false};
  std::atomic<std::uint64_t> generation_{0};
  std::atomic<std::int64_t> discarded_at_exit_{0};

  mutable std::mutex mutex_;  // guards the four below; a leaf lock
  std::array<gdx::Ref<JobQueue>, 3> queues_;
  std::vector<gdx::Ref<JobQueue>> retired_;
  std::unordered_map<std::string, Consumer> consumers_;
  std::optional<DriverFactory> driver_factory_;
};

}  // namespace qj
