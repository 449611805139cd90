#include "job/compute_run.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
#include <set>
#include <vector>

#include "core/bindings.h"
#include "core/workgroups.h"
#include "gdx/format.h"
#include "gdx/print.h"
#include "job/class.h"
#include "job/hooks.h"
#include "render/device.h"
#include "trace/sink.h"

namespace qj {

namespace {

// RenderingDevice.Limit: MAX_COMPUTE_WORKGROUP_COUNT_X, _Y, _Z.
constexpr std::int64_t kWorkgroupCountLimits[3] = {28, 29, 30};

// Why a setup stopped; the failing step printed its own error.
enum class SetupStop { Failed, NoDevice };

// The lane's device as it is now: a hook may have freed it, and a freed device is never used.
gdx::Object device_now() {
  return LaneDevice::current();
}

// A copy of the script's uniform with the binding this set gives it: the script's own object may
// stand under two keys, or in the sets of jobs on other lanes, and each set needs its own number.
gdx::Variant uniform_with_binding(const gdx::Object &script_uniform, std::uint32_t binding) {
  const gdx::Variant copy = gdx::instantiate(GDX_NAME("RDUniform"));
  const gdx::Object made = copy.to_object();
  if (made.is_null()) return gdx::Variant();
  made.call(GDX_NAME("set_uniform_type"), script_uniform.call(GDX_NAME("get_uniform_type")));
  const gdx::Array ids = script_uniform.call(GDX_NAME("get_ids")).to_array();
  for (std::int64_t i = 0; i < ids.size(); ++i) made.call(GDX_NAME("add_id"), ids[i]);
  made.call(GDX_NAME("set_binding"), static_cast<std::int64_t>(binding));
  return copy;
}

// One uniform set from one dictionary (set index i); why it stopped, after its error print, when it could not
// be made.
std::optional<SetupStop> bind_set(const gdx::Ref<Job> &job, const gdx::StringName &id,
                                  const gdx::Variant &entry, std::int64_t i, gdx::Rid shader,
                                  std::set<std::uint64_t> &written) {
  if (entry.type() != QGD_TYPE_DICTIONARY) {
    GDX_ERROR(gdx::format("ComputeJob: '{}' uniform set {} is not a Dictionary.", id, i));
    return SetupStop::Failed;
  }
  const gdx::Dictionary set = entry.to_dictionary();
  const gdx::Array keys = set.keys();
  std::vector<UniformKey> uniform_keys;
  for (std::int64_t k = 0; k < keys.size(); ++k) {
    const gdx::Variant &key = keys[k];
    UniformKey out;
    if (key.type() == QGD_TYPE_INT) {
      const std::int64_t number = key.to_int();
      if (number < 0 || number > std::numeric_limits<std::uint32_t>::max()) {
        GDX_ERROR(gdx::format("ComputeJob: '{}' uniform set {} has a negative binding.", id, i));
        return SetupStop::Failed;
      }
      out.explicit_binding = static_cast<std::uint32_t>(number);
    }
    uniform_keys.push_back(out);
  }
  const std::vector<std::uint32_t> bindings = UniformBindings::assign(uniform_keys);
  gdx::Array uniforms = gdx::Array::typed(QGD_TYPE_OBJECT, GDX_NAME("RDUniform"));
  for (std::int64_t k = 0; k < keys.size(); ++k) {
    const gdx::Variant value = set.get(keys[k]);
    const gdx::Object uniform = value.to_object();
    if (uniform.is_null() || !uniform.is_class(GDX_NAME("RDUniform"))) {
      GDX_ERROR(gdx::format("ComputeJob: '{}' uniform set {} contains a non-RDUniform value.", id, i));
      return SetupStop::Failed;
    }
    const std::uint32_t binding = bindings[static_cast<std::size_t>(k)];
    // The script sees the binding its uniform got, written once per setup and only when it differs.
    if (written.insert(uniform.id().value).second &&
        uniform.call(GDX_NAME("get_binding")).to_int() != static_cast<std::int64_t>(binding))
      uniform.call(GDX_NAME("set_binding"), static_cast<std::int64_t>(binding));
    uniforms.push_back(uniform_with_binding(uniform, binding));
  }
  const gdx::Object device = device_now();
  if (device.is_null()) return SetupStop::NoDevice;
  const gdx::Rid made = rid_of(device.call(GDX_NAME("uniform_set_create"), uniforms, shader, i));
  if (!made.is_valid() || !device.call(GDX_NAME("uniform_set_is_valid"), made).to_bool()) {
    GDX_ERROR(gdx::format("ComputeJob: '{}' could not create uniform set {}.", id, i));
    return SetupStop::Failed;
  }
  {
    std::lock_guard lock(job->render_slot().mutex);
    job->render_slot().compute.uniform_sets.push_back(made);
  }
  LaneDevice::track_rids(std::span(&made, 1), KnownRids{{made}, {}});
  return std::nullopt;
}

// The shader's pipeline and every uniform set; none when the job is set up.
std::optional<SetupStop> setup(const gdx::Ref<Job> &job, const gdx::StringName &id) {
  const ShaderFileHandle file = Job::provide_shader(job);
  if (file.is_null()) {
    GDX_ERROR(gdx::format("ComputeJob: '{}' did not provide an RDShaderFile.", id));
    return SetupStop::Failed;
  }
  if (device_now().is_null()) return SetupStop::NoDevice;
  const std::optional<ComputePipeline> pipeline = LaneDevice::compute_pipeline(file.object());
  if (!pipeline) {
    GDX_ERROR(gdx::format("ComputeJob: '{}' could not create its shader pipeline.", id));
    return SetupStop::Failed;
  }
  {
    std::lock_guard lock(job->render_slot().mutex);
    job->render_slot().compute.shader = pipeline->shader;
    job->render_slot().compute.pipeline = pipeline->pipeline;
  }
  // Not overridden: no sets. A hook that could not be called or gave no Array has printed why.
  const std::optional<gdx::Array> sets = Job::provide_uniforms(job);
  if (!sets) return SetupStop::Failed;
  std::set<std::uint64_t> written;
  for (std::int64_t i = 0; i < sets->size(); ++i) {
    if (std::optional<SetupStop> stop = bind_set(job, id, (*sets)[i], i, pipeline->shader, written))
      return stop;
  }
  std::lock_guard lock(job->render_slot().mutex);
  job->render_slot().compute.setup = true;
  return std::nullopt;
}

ComputeFailure setup_failure(const gdx::Ref<Job> &job, const gdx::StringName &id, SetupStop stop) {
  // What was made so far goes back to this lane (the job's last one) to be freed there.
  job->release_compute_resources();
  if (stop == SetupStop::NoDevice) return {JobFailure::NO_DEVICE, ComputeRun::no_device_text(id)};
  return {JobFailure::SETUP_FAILED, gdx::format("Compute job '{}' could not be set up.", id)};
}

ComputeFailure dispatch_failure(const gdx::StringName &id) {
  return {JobFailure::DISPATCH_FAILED, gdx::format("Compute job '{}' could not dispatch.", id)};
}

struct Recording {
  gdx::Rid pipeline;
  std::vector<gdx::Rid> sets;
};

Recording recording_of(const Job &job) {
  std::lock_guard lock(job.render_slot().mutex);
  return Recording{job.render_slot().compute.pipeline, job.render_slot().compute.uniform_sets};
}

// Whether the pipeline and every set still exist: a script may have freed a shader or a resource
// behind the cache. Sets found invalid leave the job's list, so that its release does not free
// them a second time.
bool still_valid(const Job &job, const gdx::Object &device, const Recording &recording) {
  bool valid = device.call(GDX_NAME("compute_pipeline_is_valid"), recording.pipeline).to_bool();
  std::vector<gdx::Rid> gone;
  for (const gdx::Rid &set : recording.sets) {
    if (!device.call(GDX_NAME("uniform_set_is_valid"), set).to_bool()) gone.push_back(set);
  }
  if (gone.empty()) return valid;
  std::lock_guard lock(job.render_slot().mutex);
  std::erase_if(job.render_slot().compute.uniform_sets,
                [&](gdx::Rid set) { return std::find(gone.begin(), gone.end(), set) != gone.end(); });
  return false;
}

}  // namespace

ComputeOutcome ComputeRun::run(const gdx::Ref<Job> &job, const gdx::StringName &id) {
  bool set_up = false;
  {
    std::lock_guard lock(job->render_slot().mutex);
    set_up = job->render_slot().compute.setup;
  }
  if (!set_up) {
    if (std::optional<SetupStop> stop = setup(job, id)) return setup_failure(job, id, *stop);
  }

  gdx::Object device = device_now();
  if (device.is_null()) return ComputeFailure{JobFailure::NO_DEVICE, no_device_text(id)};
  const gdx::Vector3i groups = job->group_size();
  std::array<std::uint64_t, 3> limits{};
  for (std::size_t axis = 0; axis < 3; ++axis)
    limits[axis] =
        static_cast<std::uint64_t>(device.call(GDX_NAME("limit_get"), kWorkgroupCountLimits[axis]).to_int());
  if (const std::optional<GroupSizeError> error = Workgroups::check({groups.x, groups.y, groups.z}, limits)) {
    GDX_ERROR(gdx::format("ComputeJob: '{}' has an invalid group size: {}.", id, error->text()));
    return dispatch_failure(id);
  }

  Recording recording = recording_of(*job);
  if (!still_valid(*job, device, recording)) {
    // Set up again, once, from the shader: the cache builds a pipeline whose shader was freed.
    job->release_compute_resources();
    if (std::optional<SetupStop> stop = setup(job, id)) return setup_failure(job, id, *stop);
    device = device_now();
    if (device.is_null()) return ComputeFailure{JobFailure::NO_DEVICE, no_device_text(id)};
    recording = recording_of(*job);
    if (!still_valid(*job, device, recording)) {
      GDX_ERROR(gdx::format("ComputeJob: '{}' has a pipeline or uniform set that is no longer valid.", id));
      return dispatch_failure(id);
    }
  }

  const std::int64_t list = device.call(GDX_NAME("compute_list_begin")).to_int();
  if (list < 0) {
    // A hook left a list open on this device; the engine has printed why.
    GDX_ERROR(gdx::format("ComputeJob: '{}' could not begin a compute list.", id));
    return dispatch_failure(id);
  }
  device.call(GDX_NAME("compute_list_bind_compute_pipeline"), list, recording.pipeline);
  for (std::size_t j = 0; j < recording.sets.size(); ++j)
    device.call(GDX_NAME("compute_list_bind_uniform_set"), list, recording.sets[j],
                static_cast<std::int64_t>(j));
  device.call(GDX_NAME("compute_list_dispatch"), list, groups.x, groups.y, groups.z);
  device.call(GDX_NAME("compute_list_end"));
  sync(job.object(), device);

  return Hooks::expect_results(id, Job::compute(job));
}

std::string ComputeRun::no_device_text(const gdx::StringName &id) {
  return gdx::format("RenderJob: '{}' has no local RenderingDevice.", id);
}

void ComputeRun::sync(const gdx::Object &owner, const gdx::Object &device) {
  device.call(GDX_NAME("submit"));
  const std::int64_t span = Trace::begin(owner, "device synchronization", JobTraceKind::WAIT,
                                         static_cast<std::int64_t>(owner.id().value));
  const auto start = std::chrono::steady_clock::now();
  device.call(GDX_NAME("sync"));
  const auto waited =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  LaneDevice::raise_sync_wait_peak(static_cast<std::uint64_t>(waited.count()));
  Trace::end(span);
}

}  // namespace qj
