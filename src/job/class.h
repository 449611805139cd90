// Job: one unit of synchronous work that runs away from the main thread and whose results are
// delivered on the main thread. Scripts make jobs with Job.new(), create or from_workload, or
// extend the class and override its hooks; queues run them (an executor, or a render lane for
// RENDER and COMPUTE jobs) and deliver them through the signals completed and discarded.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/completion.h"
#include "core/key.h"
#include "enums/traits.h"
#include "gdx/callable.h"
#include "gdx/class.h"
#include "gdx/containers.h"
#include "gdx/engine_handle.h"
#include "gdx/object.h"
#include "gdx/plain_types.h"
#include "gdx/string.h"
#include "job/slots.h"
#include "render/context.h"
#include "render/lane.h"

namespace qj {

using RenderingDeviceHandle = gdx::EngineHandle<"RenderingDevice", false>;
using ShaderFileHandle = gdx::EngineHandle<"RDShaderFile", true>;
using UniformHandle = gdx::EngineHandle<"RDUniform", true>;
using ImageHandle = gdx::EngineHandle<"Image", true>;
using ImageTexture3DHandle = gdx::EngineHandle<"ImageTexture3D", true>;

// The route of one run: on the calling executor, or to a lane of the cycle's context.
struct CpuPlan {};
struct LanePlan {
  std::optional<LaneHandle> preferred;
  std::optional<LaneHandle> last;
  std::shared_ptr<ContextLanes> link;  // none: no context was found at admission
};
using RunPlan = std::variant<CpuPlan, LanePlan>;

// Threads: any thread may read and write the properties and call the const methods; plain
// fields are guarded by the object's bind (getters share it, setters take it exclusively, each
// for a short copy or swap). status, in_completion, finalized, kind, process and whether the id
// is set are atomics, read by the queues without a bind (they hold a reference to the job). The slots have a
// mutex each (see job/slots.h). Finalization, complete(), discard() and begin_cycle run on the
// main thread; the run on an executor or a lane thread.
class Job : public gdx::Extension {
 public:
  Job();
  // Releases what the job still owns on its last lane.
  ~Job() override;

  // The plain properties as one copy, taken under a short shared bind; released by the caller.
  struct Props {
    gdx::StringName id;
    gdx::Callable workload;
    gdx::Ref<JobRenderContext> context;
    gdx::Vector3i group_size;
    JobProcess process = JobProcess::ONESHOT;
    JobKind kind = JobKind::CPU;
    JobFallback fallback = JobFallback::CONTEXT;
  };
  Props props() const;
  // The group size alone, under the same bind: a dispatch copies no id, workload or context.
  gdx::Vector3i group_size() const;
  // What admission and finalization test, read without a bind (atomics), copying no reference.
  struct Shape {
    bool has_id = false;
    JobKind kind = JobKind::CPU;
    JobProcess process = JobProcess::ONESHOT;
  };
  Shape shape() const;
  gdx::StringName id_name() const;
  // Any thread: whether the id reads as `text`, asking nothing of the engine (a dispatch groups
  // by id once per job).
  bool id_text_is(std::string_view text) const;
  // Any thread: the id and its text, read together.
  std::pair<gdx::StringName, std::string> id_with_text() const;
  JobKind kind() const;
  JobProcess process() const;

  // --- script API ---------------------------------------------------------------------------
  static gdx::Ref<Job> create(gdx::StringName id);
  static gdx::Ref<Job> from_workload(gdx::StringName id, gdx::Callable callable);
  static std::int64_t workgroups(std::int64_t total, std::int64_t local_size);

  gdx::StringName get_id() const;
  void set_id(gdx::StringName id);  // registered unbound: swaps under its own bind
  gdx::Callable get_workload() const;
  void set_workload(gdx::Callable workload);  // unbound, as set_id
  JobStatus get_status() const { return status(); }
  JobProcess get_process() const;
  void set_process(JobProcess process);
  gdx::Dictionary get_results() const { return results(); }
  void set_results(gdx::Dictionary results);  // unbound, as set_id
  JobKind get_kind() const;
  void set_kind(JobKind kind);
  gdx::Ref<JobRenderContext> get_context() const;
  void set_context(gdx::Ref<JobRenderContext> context);  // unbound, as set_id
  JobFallback get_fallback() const;
  void set_fallback(JobFallback fallback);
  gdx::Vector3i get_group_size() const;
  void set_group_size(gdx::Vector3i size);
  JobFailure get_failure() const;
  gdx::Ref<JobRenderLane> get_preferred_lane() const;
  void set_preferred_lane(gdx::Ref<JobRenderLane> lane) const;
  bool is_setup() const;
  gdx::Ref<JobRenderLane> get_render_lane() const;
  RenderingDeviceHandle get_rd() const;
  bool is_submittable() const;
  // Registered unbound; main thread (checked before anything changes).
  void complete();
  void discard();

  // --- compute resources (job/compute.cpp): made on the calling lane's device and owned by the
  // job until its compute resources are released. Registered unbound: each reads the job's id
  // under a short shared bind and touches only the render slot, so that a device call, a GPU wait
  // or a blocking engine getter never holds the job bound. Lane threads (the lane check refuses
  // elsewhere); _read_image's format check runs on any thread.
  UniformHandle provide_storage_buffer(gdx::PackedByteArray buffer) const;
  UniformHandle provide_uniform_buffer(gdx::PackedByteArray buffer) const;
  UniformHandle provide_uniform_image_2d(ImageHandle img, std::int64_t format) const;
  UniformHandle provide_uniform_texture_2d(ImageHandle img, std::int64_t format) const;
  UniformHandle provide_uniform_texture_3d(ImageTexture3DHandle img) const;
  gdx::PackedByteArray read_buffer(UniformHandle uniform) const;
  ImageHandle read_image(UniformHandle uniform, std::int32_t width, std::int32_t height,
                         std::int64_t format) const;
  void sync() const;

  // --- native work (an extension point: native code that links the library attaches it) ------
  static gdx::Ref<Job> from_thread_work(gdx::StringName id, std::unique_ptr<ThreadWork> work);
  static gdx::Ref<Job> from_render_work(gdx::StringName id, std::unique_ptr<RenderWork> work);
  static gdx::Ref<Job> from_render_work_with_fallback(gdx::StringName id,
                                                      std::unique_ptr<RenderWithFallback> work);
  // Replaces the job's native work item; the former one is released after the slot's lock.
  void set_native_work(std::optional<NativeWork> work) const;

  // --- the cycle (job/execute.cpp) -------------------------------------------------------------
  // Any executor thread: the live job with that id and, when it has one set, its workload, read
  // under one short shared bind (the workload copied straight into the Variant it is called
  // through). A null job when there is none.
  struct ForRun {
    gdx::Ref<Job> job;
    std::optional<gdx::Variant> workload;
  };
  static ForRun find_for_run(Key key);
  // Main thread, when a queue admits the job: QUEUED, and the render context linked unless this
  // cycle falls back to the CPU.
  static void begin_cycle(const gdx::Ref<Job> &job);
  // Once at the start of each run.
  RunPlan lane_plan() const;
  // Any thread: the run's results and failure code, replacing results stored before.
  void store(gdx::Dictionary results, JobFailure failure) const;
  static gdx::Dictionary error_results(std::string_view text);
  // Any thread: the native work item back in its slot with the outcome of its run.
  void put_native_run(NativeWork work, WorkRun run) const;
  // Any thread: hands the compute resources to the last lane to be freed there.
  void release_compute_resources() const;

  // --- CPU fallback rules (job/fallback.cpp), main thread --------------------------------------
  bool falls_back_to_cpu(const gdx::Ref<JobRenderContext> &context) const;
  std::optional<std::string> device_rejection() const;

  // --- finalization (job/finalize.cpp), main thread ---------------------------------------------
  void finalize(bool deliver) const;
  // The same for a caller that holds a reference to this job already (spares another one).
  void finalize(bool deliver, const gdx::Ref<Job> &job) const;
  bool refuses(std::string_view op) const;

  // --- the hooks (job/hooks.cpp): a script override when the script has one, else the default;
  // no lock or bind of the job is held while they run. ----------------------------------------
  static gdx::Variant process_thread(const gdx::Ref<Job> &job);
  static void on_completed(const gdx::Ref<Job> &job);
  static bool should_deliver(const gdx::Ref<Job> &job);
  static void discarded(const gdx::Ref<Job> &job);
  static void teardown(const gdx::Ref<Job> &job);
  static gdx::Variant render(const gdx::Ref<Job> &job);
  static void lane_changed(const gdx::Ref<Job> &job, gdx::Ref<JobRenderLane> previous);
  // The sets the script returns; an empty array when it does not override the hook, none when
  // its override could not be called or returned something other than an Array.
  static std::optional<gdx::Array> provide_uniforms(const gdx::Ref<Job> &job);
  static ShaderFileHandle provide_shader(const gdx::Ref<Job> &job);
  static gdx::Variant compute(const gdx::Ref<Job> &job);

  // --- state other parts read ------------------------------------------------------------------
  JobStatus status() const { return static_cast<JobStatus>(status_.load()); }
  void set_status(JobStatus status) const { status_.exchange(static_cast<std::uint64_t>(status)); }
  bool in_completion() const { return in_completion_.load(); }
  bool finalized() const { return finalized_.load(); }
  // A new reference to the delivered results dictionary (the job's own, not a copy).
  gdx::Dictionary results() const;
  gdx::Variant results_variant() const;  // the same, held in a Variant
  ResultSlots &result_slots() const { return result_slots_; }
  NativeSlot &native_slot() const { return native_slot_; }
  RenderSlot &render_slot() const { return render_slot_; }

 private:
  // Swaps the field under an exclusive bind and releases the former value after it.
  template <class T>
  void replace(T Job::*field, T value, const char *what);

  // Guarded by the object's bind.
  gdx::StringName id_;
  gdx::Callable workload_;
  gdx::Ref<JobRenderContext> context_;
  gdx::Vector3i group_size_{15, 15, 15};
  std::atomic<JobProcess> process_{JobProcess::ONESHOT};
  std::atomic<JobKind> kind_{JobKind::CPU};
  std::atomic<bool> has_id_{false};        // id_ is not empty; written with it, under the bind
  std::atomic<bool> has_workload_{false};  // workload_ is not null; written with it, under the bind
  // The id's text beside the id. Both are written under the bind and then this lock (a leaf);
  // readers of the pair take this lock alone.
  mutable std::mutex id_text_mutex_;
  std::string id_text_;
  JobFallback fallback_ = JobFallback::CONTEXT;

  mutable std::atomic<std::uint64_t> status_{static_cast<std::uint64_t>(JobStatus::WAITING)};
  mutable std::atomic<bool> in_completion_{false};
  mutable std::atomic<bool> finalized_{false};

  mutable ResultSlots result_slots_;
  mutable NativeSlot native_slot_;
  mutable RenderSlot render_slot_;
};

}  // namespace qj
