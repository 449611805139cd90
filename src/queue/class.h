// JobQueue: a priority queue of jobs and the executors that run them, as scripts use it. A thin
// object around one QueueCore; a JobWorker makes its queues of this class too.
#pragma once

#include <cstdint>
#include <memory>

#include "enums/traits.h"
#include "gdx/class.h"
#include "gdx/containers.h"
#include "gdx/object.h"
#include "gdx/string.h"
#include "job/class.h"
#include "queue/core.h"
#include "queue/stats.h"

namespace qj {

// Threads: size, parked_count, running_count, pending_result_count, is_exiting, get_id,
// get_priority, get_batch_size, get_num_threads, get_driver and get_stats on any thread; every
// other method on the main thread (those that check report an error elsewhere). The core is
// fixed for the object's life, so methods registered unbound reach it without a bind.
class JobQueue : public gdx::Extension {
 public:
  // JobQueue.new(): normal priority, batch size 64, four Godot threads; or the core that
  // from_core prepared on this thread.
  JobQueue();
  // The last reference went: shuts the core down (see QueueCore::release_owner).
  ~JobQueue() override;

  // A new object around a prepared core. Main thread.
  static gdx::Ref<JobQueue> from_core(std::shared_ptr<QueueCore> core);
  // The live queue with that instance id and its core; both null when it is gone. Any thread.
  static std::pair<gdx::Ref<JobQueue>, std::shared_ptr<QueueCore>> find(std::uint64_t id);
  const std::shared_ptr<QueueCore> &core() const { return core_; }

  // --- script API ---------------------------------------------------------------------------
  gdx::TypedArray<gdx::Ref<Job>> queued_jobs() const;
  bool run_queued(gdx::Ref<Job> job) const;
  bool withdraw(gdx::Ref<Job> job) const;
  static gdx::Ref<JobQueue> create(JobPriority priority, std::int64_t batch_size, std::int64_t num_threads);
  static gdx::Ref<JobQueue> create_with_driver(JobPriority priority, JobDriverKind driver,
                                               std::int64_t batch_size, std::int64_t num_threads);
  bool enqueue(gdx::Ref<Job> job) const;
  bool park(gdx::Ref<Job> job) const;
  std::int64_t enqueue_array(gdx::Array jobs) const;
  std::int64_t park_array(gdx::Array jobs) const;
  void admit_parked() const;
  std::int64_t size() const;
  std::int64_t parked_count() const;
  std::int64_t running_count() const;
  std::int64_t pending_result_count() const;
  void shutdown() const;
  gdx::Ref<JobQueue> recreate() const;
  std::int64_t flush() const;
  static gdx::String job_rejection(gdx::Ref<Job> job);
  static gdx::String priority_name(JobPriority priority);
  gdx::String get_id() const;
  JobPriority get_priority() const { return core_->priority(); }
  std::int64_t get_batch_size() const { return static_cast<std::int64_t>(core_->batch_size()); }
  std::int64_t get_num_threads() const { return static_cast<std::int64_t>(core_->executor_count()); }
  JobDriverKind get_driver() const { return core_->driver_kind(); }
  bool is_exiting() const { return core_->shared()->exiting(); }
  gdx::Ref<JobDeliveryStats> get_stats() const { return core_->stats(); }

 private:
  gdx::Ref<JobQueue> self_ref() const;
  std::uint64_t accept_array(const gdx::Array &jobs, bool park) const;

  std::shared_ptr<QueueCore> core_;  // set by the constructor, never replaced
};

}  // namespace qj
