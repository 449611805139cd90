// QueueCore: the main-thread heart of one queue. It owns the queue's driver, the state shared
// with the executors, the runner they pull from, the jobs the queue owns, the delivery in
// progress, the delivery totals and a worker's batch route. JobQueue wraps one; a worker builds
// and registers its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/key.h"
#include "core/runner.h"
#include "core/shared.h"
#include "drivers/driver.h"
#include "enums/values.h"
#include "gdx/containers.h"
#include "gdx/object.h"
#include "gdx/string.h"
#include "job/class.h"
#include "queue/stats.h"

namespace qj {

class DispatchGroups;
class JobQueue;
class QueueCore;

// What a worker installs on its queues. Main thread.
struct BatchRoute {
  // Called once per id group of a dispatch, before the queue's own batched signal.
  std::function<void(const gdx::StringName &id, const gdx::Array &jobs)> consume;
  // Asked once per dispatch, only while nothing is connected to batched.
  std::function<bool()> wants_batches;
};

// The jobs of the dispatch in progress; a shutdown during a handler takes the rest. Main thread.
class Delivering {
 public:
  // Releases what it still holds and takes the new list, from its start.
  void start(std::vector<gdx::Ref<Job>> jobs);
  // The whole list, whatever has been delivered. A handler may replace it: index it afresh
  // after every call that can reach one.
  std::size_t size() const { return jobs_.size(); }
  const gdx::Ref<Job> &at(std::size_t i) const { return jobs_[i]; }
  // The entries not yet delivered, moved out; the list is left empty.
  std::vector<gdx::Ref<Job>> take_rest();
  // The next job, advancing past it; null at the end.
  gdx::Ref<Job> advance();

 private:
  std::vector<gdx::Ref<Job>> jobs_;
  std::size_t next_ = 0;
};

// The cell the queue's two function values capture instead of the core or the object: the
// owning JobQueue's instance id, and a core kept alive past its object while the shutdown that
// the object's release asked for is put off. Any thread.
struct QueueOwner {
  std::atomic<std::uint64_t> id{0};
  std::mutex mutex;                   // guards orphan; a leaf lock
  std::shared_ptr<QueueCore> orphan;  // released by the put-off shutdown once it completed
};

// Threads: main thread, except where a method says otherwise. The cells below are used without
// locks; other threads reach the queue only through shared, runner and owner.
class QueueCore : public std::enable_shared_from_this<QueueCore> {
 public:
  // The driver is given over to the core. No thread starts.
  static std::shared_ptr<QueueCore> make(JobPriority priority, std::uint64_t batch_size,
                                         std::unique_ptr<Driver> driver);
  QueueCore(const QueueCore &) = delete;
  QueueCore &operator=(const QueueCore &) = delete;
  ~QueueCore();

  // --- fixed at construction: any thread --------------------------------------------------------
  const std::string &id() const { return id_; }
  JobPriority priority() const { return priority_; }
  std::uint64_t batch_size() const { return batch_size_; }
  JobDriverKind driver_kind() const { return driver_kind_; }
  std::uint64_t executor_count() const { return executor_count_; }
  const std::shared_ptr<QueueShared> &shared() const { return shared_; }
  const std::shared_ptr<Runner> &runner() const { return runner_; }
  const std::shared_ptr<QueueOwner> &owner() const { return owner_; }
  // Any thread: the current totals (swapped by a worker's registration).
  gdx::Ref<JobDeliveryStats> stats() const;

  // --- admission (core.cpp) -------------------------------------------------------------------
  // Admits the jobs in order; the first call starts the driver. Returns how many it took.
  std::uint64_t accept(const gdx::Ref<JobQueue> &queue, std::vector<gdx::Ref<Job>> jobs, bool park);
  // Why the job cannot be submitted now; none when it can. Reads the job only. Any thread.
  static std::optional<std::string> rejection(const gdx::Ref<Job> &job);
  // Makes every parked job runnable behind the runnable ones. Checks the main thread.
  void admit_parked();
  // The error of a call made off the main thread: the queue can only do op there.
  std::string main_thread_error(std::string_view op) const;
  void set_route(std::shared_ptr<const BatchRoute> route);
  void set_stats(gdx::Ref<JobDeliveryStats> stats);
  bool holds(const gdx::Ref<Job> &job) const { return owned_.contains(job.id().value); }
  // The driver, for recreating it. Main thread.
  const Driver &driver() const { return *driver_; }

  // --- delivery (delivery.cpp) ----------------------------------------------------------------
  void dispatch(const gdx::Ref<JobQueue> &queue);
  std::int64_t flush(const gdx::Ref<JobQueue> &queue);

  // --- manual mode and selection (select.cpp) ------------------------------------------------
  bool run_queued(const gdx::Ref<JobQueue> &queue, const gdx::Ref<Job> &job);
  std::vector<gdx::Ref<Job>> queued_jobs();
  bool withdraw(const gdx::Ref<Job> &job);

  // --- shutdown (shutdown.cpp) ----------------------------------------------------------------
  void shutdown(const gdx::Ref<JobQueue> &queue);
  // True when the shutdown is put off (a job of this queue runs inline, or its drain runs).
  bool join_executors(const gdx::Ref<JobQueue> &queue);
  void discard_retained();
  // The object went with its last reference. On the main thread: shuts down (a put-off shutdown
  // keeps this core alive until it completes). Elsewhere: stops, wakes the executors and hands
  // the shutdown to the main thread in a deferred call. Any thread.
  void release_owner();

 private:
  QueueCore(JobPriority priority, std::uint64_t batch_size, std::unique_ptr<Driver> driver);

  // Marks the driver in use for the scope: a driver call never runs nested in another one. The
  // mark counts, so that a use nested in another (a flush from a sink during the start step)
  // leaves the outer one's mark standing.
  class DriverUse {
   public:
    explicit DriverUse(QueueCore &core) : core_(core) { ++core_.driver_uses_; }
    ~DriverUse() { --core_.driver_uses_; }
    DriverUse(const DriverUse &) = delete;
    DriverUse &operator=(const DriverUse &) = delete;

   private:
    QueueCore &core_;
  };
  // One dispatch's delivery, and its steps in order (delivery.cpp).
  void deliver(const gdx::Ref<JobQueue> &queue, const gdx::Ref<JobDeliveryStats> &totals);
  void take_batch();
  bool wants_batches(const gdx::Ref<JobQueue> &queue, const std::shared_ptr<const BatchRoute> &route) const;
  DispatchGroups finalize_batch(const gdx::Ref<JobDeliveryStats> &totals, bool wanted);
  void emit_batches(const gdx::Ref<JobQueue> &queue, const std::shared_ptr<const BatchRoute> &route,
                    DispatchGroups &groups);
  void repark(const gdx::Ref<JobQueue> &queue);
  void discard_undelivered(const gdx::Ref<JobDeliveryStats> &totals);

  void start(const gdx::Ref<JobQueue> &queue);
  void notify_step();
  // The owned jobs of those keys, in key order, each taken out of the map (a key it no longer
  // holds is skipped).
  std::vector<gdx::Ref<Job>> take_owned(const std::vector<Key> &keys);

  const std::shared_ptr<QueueOwner> owner_;
  std::shared_ptr<QueueShared> shared_;
  std::shared_ptr<Runner> runner_;
  const std::uint64_t batch_size_;
  const JobPriority priority_;
  const JobDriverKind driver_kind_;
  const std::uint64_t executor_count_;
  const std::string id_;
  std::unique_ptr<Driver> driver_;
  std::uint32_t driver_uses_ = 0;  // DriverUse scopes open now
  std::uint64_t pending_notify_ = 0;
  std::unordered_map<Key, gdx::Ref<Job>> owned_;
  Delivering delivery_;
  mutable std::mutex stats_mutex_;  // guards stats_ (read from any thread); a leaf lock
  gdx::Ref<JobDeliveryStats> stats_;
  std::shared_ptr<const BatchRoute> route_;
  bool started_ = false;
  bool in_delivery_ = false;
  bool flushing_ = false;
};

// The target of the runner's finish_shutdown: completes the put-off shutdown of the queue the
// cell names, or of the core kept there after its object went. Main thread.
void finish_deferred_shutdown(const std::shared_ptr<QueueOwner> &owner);

// The text a priority reads as: "Low", "Normal" or "High". Any thread.
std::string_view priority_name(JobPriority priority);

}  // namespace qj
