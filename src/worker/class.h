// JobWorker: a scene-tree node that owns at most one JobQueue per priority, made at the first job
// of that priority, routes id-grouped batches to batch consumers, stops with the tree and starts
// again when it re-enters it. The "Jobs" engine singleton is one.
#pragma once

#include <cstdint>
#include <memory>

#include "enums/traits.h"
#include "gdx/callable.h"
#include "gdx/class.h"
#include "gdx/containers.h"
#include "worker/core.h"
#include "worker/monitors.h"

namespace qj {

// Threads: every method is meant for the main thread; those that change queues or consumers
// check it. The property accessors and the readers (get_queue, get_queues, get_using_callables,
// is_exiting, get_stats, the statistics) work from any thread: the properties are guarded by
// the object's bind, the core copies under its own lock, the samplers under theirs. Methods
// that run script handlers are registered unbound and hold no bind of the worker meanwhile.
class JobWorker : public gdx::Extension {
 public:
  JobWorker();
  // Off the main thread the deletion's stop is handed to the main thread.
  ~JobWorker() override;

  const std::shared_ptr<WorkerCore> &core() const { return core_; }
  // A native driver factory for the queues this worker creates (none: the built-in drivers).
  void set_driver_factory(std::optional<DriverFactory> factory) const;
  // The per-frame dispatch sample. Main thread.
  void sample_dispatch() const;
  // Main thread: the singleton's monitors.
  void publish_monitors() const;
  void withdraw_monitors() const;
  std::vector<gdx::StringName> take_monitor_ids() const;

  // --- class block ---
  bool register_queue(gdx::Ref<JobQueue> queue) const;
  bool use(gdx::StringName job_id, gdx::Callable method) const;
  void stop_using(gdx::StringName job_id) const;
  void shutdown();
  void restart();
  std::int64_t flush() const;
  gdx::Ref<JobQueue> get_queue(JobPriority priority) const;
  gdx::Dictionary get_queues() const;
  gdx::Dictionary get_using_callables() const;
  bool is_exiting() const;
  gdx::Ref<JobDeliveryStats> get_stats() const;
  // --- selection block (select.cpp) ---
  gdx::TypedArray<gdx::Ref<Job>> queued_jobs() const;
  bool run_queued(gdx::Ref<Job> job);
  bool withdraw(gdx::Ref<Job> job) const;
  // --- statistics block (monitors.cpp) ---
  std::int64_t get_stat_queued() const;
  std::int64_t get_stat_queued_at(std::int64_t priority) const;
  std::int64_t get_stat_parked() const;
  std::int64_t get_stat_running() const;
  std::int64_t get_stat_results() const;
  std::int64_t get_stat_lane_tasks() const;
  double get_stat_delivered_per_second() const;
  double get_stat_discarded_per_second() const;
  double get_stat_dispatch_peak_ms() const;
  double get_stat_gpu_busy_percent() const;
  double get_stat_gpu_wait_peak_ms() const;
  double get_stat_gpu_errors_per_second() const;
  std::int64_t get_stat_gpu_resources() const;
  std::int64_t get_stat_gpu_pipelines() const;
  // --- submission block ---
  bool enqueue(gdx::Ref<Job> job, std::int64_t priority) const;
  bool park(gdx::Ref<Job> job, std::int64_t priority) const;
  std::int64_t enqueue_array(gdx::Array jobs, std::int64_t priority) const;
  std::int64_t park_array(gdx::Array jobs, std::int64_t priority) const;
  // --- properties ---
  std::int64_t get_batch_size() const { return batch_size_; }
  void set_batch_size(std::int64_t value) { batch_size_ = value; }
  std::int64_t get_num_threads() const { return num_threads_; }
  void set_num_threads(std::int64_t value) { num_threads_ = value; }
  JobDriverKind get_driver() const { return driver_; }
  void set_driver(JobDriverKind value) { driver_ = value; }
  double get_latency() const { return latency_; }
  void set_latency(double value) { latency_ = value; }

  // Enter tree, exit tree, process and predelete, whatever a script on the node overrides.
  void on_notification(std::int32_t what);

 private:
  // Checks the priority, reads the settings under one short shared bind, submits.
  std::uint64_t submit(std::vector<gdx::Ref<Job>> jobs, std::int64_t priority, bool park) const;
  // The queue of the worker holding the job, or null (after the main-thread check).
  gdx::Ref<JobQueue> queue_holding(const gdx::Ref<Job> &job, std::string_view phrase) const;

  const std::shared_ptr<WorkerCore> core_;
  mutable Monitors monitors_;
  std::int64_t batch_size_ = 1024;  // the four properties: guarded by the object's bind
  std::int64_t num_threads_ = 4;
  double latency_ = 0.5;
  JobDriverKind driver_ = JobDriverKind::GODOT_THREADS;
};

}  // namespace qj
