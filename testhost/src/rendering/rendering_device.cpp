/*
 * Simulates the engine's RenderingDevice on the CPU: buffers, shaders and compute pipelines are
 * entries in a per-device table, and a call that makes one returns its RID. Script calls arrive as
 * NativeCall handlers, which log the call in the shared RenderState, check the arguments and then
 * work through the device's add, find, owns and free. Each entry lists what depends on it, so
 * freeing one RID removes its dependents first. On a local device submit runs the recorded
 * dispatches, and a sync has to follow before the next submit. The table has its own mutex, while
 * the log, counters, limits and kernels sit behind the RenderState one.
 */
#include "rendering/rendering_device.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "base/prints.h"
#include "base/text.h"
#include "classdb/classdb.h"
#include "classdb/native_builder.h"
#include "object/object_value.h"
#include "rendering/classes.h"
#include "rendering/render_state.h"
#include "rendering/shader_objects.h"
#include "variant/convert.h"
#include "variant/rep.h"

namespace qjhost::detail {

// Anything that is not a RID becomes 0, which the table lookups treat as an unknown resource, so
// handlers need no separate type check.
std::uint64_t rid_arg(const Value &v) {
  return v.type() == QGD_TYPE_RID ? rep(v).u.rid : 0;
}

RenderingDeviceObject &device_of(NativeCall &c) {
  return c.self_as<RenderingDeviceObject>();
}

// The error is raised before the call is logged, and the logged RID is 0. That is how a test tells
// a refused creation in the call log from one that worked.
Value fail_rid(RenderingDeviceObject &d, const std::string &text, const char *method) {
  QJH_ERROR(text, method, kRenderingDeviceFile);
  d.log(method, 0);
  return Value::rid(0);
}

// Adds first and logs second, since the log entry carries the RID that add hands out.
Value add_logged(RenderingDeviceObject &d, DeviceResource resource, const char *method,
                 const std::vector<std::uint64_t> &depends_on) {
  const std::uint64_t rid = d.add(std::move(resource), depends_on);
  d.log(method, rid);
  return Value::rid(rid);
}

// A limit set by a test wins over the defaults. Limit 28 is the X workgroup count, with 29 and 30
// for Y and Z, as the dispatch check asks for them.
std::int64_t device_limit(std::int64_t limit) {
  std::lock_guard lock(render_state().mutex);
  const auto it = render_state().limits.find(limit);
  if (it != render_state().limits.end()) return it->second;
  return limit == 28 ? std::int64_t{2147483647} : std::int64_t{65535};
}

namespace {

constexpr const char *kFile = kRenderingDeviceFile;
constexpr std::uint32_t kConst = QGD_METHOD_FLAG_NORMAL | QGD_METHOD_FLAG_CONST;

// One validator counter for every RID owner of the process, as the engine's: ids never repeat
// across devices.
std::atomic<std::uint32_t> next_validator{1};

// Must name each RidType, since report_leaks walks this list and a type left out would be neither
// reported nor freed there. Users come before what they use: a leaked compute pipeline is warned
// about and freed before its shader, so the shader's turn does not take it away uncounted.
constexpr RidType kLeakOrder[] = {
    RidType::Pipeline,      RidType::Compute,       RidType::UniformSet,   RidType::TextureBuffer,
    RidType::StorageBuffer, RidType::UniformBuffer, RidType::Shader,       RidType::IndexArray,
    RidType::IndexBuffer,   RidType::VertexArray,   RidType::VertexBuffer, RidType::Framebuffer,
    RidType::Sampler,       RidType::Texture,
};

// Shared by storage and uniform buffers, which differ here in type and logged name. Initial data
// is optional, but when given it must match the size exactly: 16 bytes of data with a size of 32
// is refused rather than padded.
Value create_buffer(NativeCall &c, RidType type, const char *method) {
  RenderingDeviceObject &d = device_of(c);
  const std::int64_t size = to_int(c.arg(0));
  std::vector<std::uint8_t> data = c.arg(1).as_bytes();
  if (!data.empty() && static_cast<std::int64_t>(data.size()) != size) {
    return fail_rid(
        d, "Condition \"p_data.size() && (uint32_t)p_data.size() != p_size_bytes\" is true. Returning: RID()",
        method);
  }
  // Has to come before the resize, where a negative size cast to size_t would become a huge
  // allocation. A negative size together with data has already failed the mismatch check above.
  if (size < 0) {
    return fail_rid(d, "Condition \"p_size_bytes < 0\" is true. Returning: RID()", method);
  }
  // Without initial data this yields a zero-filled buffer, so reading it back before any write
  // gives zeros. With data the sizes already agree and nothing changes.
  data.resize(static_cast<std::size_t>(size), 0);
  DeviceResource r;
  r.type = type;
  r.bytes = std::move(data);
  return add_logged(d, std::move(r), method);
}

Value free_rid(NativeCall &c) {
  RenderingDeviceObject &d = device_of(c);
  const std::uint64_t rid = rid_arg(c.arg(0));
  // Logged ahead of the guard, so a call refused on the wrong thread still shows up in the log
  // with its RID.
  d.log("free_rid", rid);
  if (!d.guard("free_rid")) return Value();
  d.free(rid);
  return Value();
}

// Takes the compute stage's bytes as a kernel token instead of compiling anything. Stage errors
// are checked first, then that some stage has bytes, and finally that a compute token is
// registered. Each refusal logs the call with RID 0.
Value shader_create_from_spirv(NativeCall &c) {
  RenderingDeviceObject &d = device_of(c);
  auto *spirv = dynamic_cast<ShaderSpirvObject *>(value_object(c.arg(0)));
  if (spirv == nullptr) {
    QJH_ERROR("Condition \"p_spirv.is_null()\" is true. Returning: RID()", "_shader_create_from_spirv",
              kFile);
    d.log("shader_create_from_spirv", 0);
    return Value::rid(0);
  }
  const ShaderStages stages = spirv->stages();
  for (const std::string &error : stages.errors) {
    if (!error.empty()) {
      QJH_ERROR("Can't create a shader from an errored bytecode. Check errors in source bytecode.",
                "_shader_create_from_spirv", kFile);
      d.log("shader_create_from_spirv", 0);
      return Value::rid(0);
    }
  }
  DeviceResource shader;
  shader.type = RidType::Shader;
  const std::vector<std::uint8_t> &compute = stages.bytecode[kStageCompute];
  bool any_stage = false;
  for (const auto &bytes : stages.bytecode) any_stage = any_stage || !bytes.empty();
  bool compiles = any_stage;
  // With a compute stage present, the registered kernel alone decides the outcome. Without one,
  // any non-empty stage is enough, but is_compute stays false and compute_pipeline_create will
  // turn the shader down.
  if (!compute.empty()) {
    shader.is_compute = true;
    shader.kernel.assign(compute.begin(), compute.end());
    // The lock ends with this block, before the error below is raised, so the leaf mutex is not
    // held during the call.
    std::lock_guard lock(render_state().mutex);
    compiles = render_state().kernels.contains(shader.kernel);
  }
  if (!compiles) {
    QJH_ERROR("Condition \"bytecode.is_empty()\" is true. Returning: RID()", "_shader_create_from_spirv",
              kFile);
    d.log("shader_create_from_spirv", 0);
    return Value::rid(0);
  }
  return add_logged(d, std::move(shader), "shader_create_from_spirv");
}

// The pipeline gets its own copy of the kernel token, so a dispatch needs no look at the shader.
// It still depends on the shader: freeing the shader frees the pipeline too.
Value compute_pipeline_create(NativeCall &c) {
  RenderingDeviceObject &d = device_of(c);
  const std::uint64_t shader_rid = rid_arg(c.arg(0));
  const std::optional<DeviceResource> shader = d.find(shader_rid);
  if (!shader || shader->type != RidType::Shader) {
    return fail_rid(d, "Parameter \"shader\" is null.", "compute_pipeline_create");
  }
  if (!shader->is_compute) {
    return fail_rid(d, "Non-compute shaders can't be used in compute pipelines", "compute_pipeline_create");
  }
  DeviceResource pipeline;
  pipeline.type = RidType::Compute;
  pipeline.kernel = shader->kernel;
  return add_logged(d, std::move(pipeline), "compute_pipeline_create", {shader_rid});
}

// Answers on any thread, as it has no guard. A live RID of another type gives false, just like an
// unknown or freed one.
Value is_valid_of(NativeCall &c, RidType type, const char *method) {
  const std::uint64_t rid = rid_arg(c.arg(0));
  device_of(c).log(method, rid);
  return Value(device_of(c).owns(rid, type));
}

// Returns empty bytes on each failure. The recorded work runs before the buffer is looked up
// because find returns a copy, and a copy taken earlier would miss what the kernels wrote.
Value buffer_get_data(NativeCall &c) {
  RenderingDeviceObject &d = device_of(c);
  const std::uint64_t rid = rid_arg(c.arg(0));
  d.log("buffer_get_data", rid);
  if (!d.guard("buffer_get_data")) return Value::packed_bytes({});
  d.run_recorded();  // it flushes and stalls: what was recorded has run
  const std::optional<DeviceResource> buffer = d.find(rid);
  if (!buffer || (buffer->type != RidType::StorageBuffer && buffer->type != RidType::UniformBuffer &&
                  buffer->type != RidType::VertexBuffer && buffer->type != RidType::IndexBuffer)) {
    QJH_ERROR("Buffer is either invalid or this type of buffer can't be retrieved.", "buffer_get_data",
              kFile);
    return Value::packed_bytes({});
  }
  const std::int64_t offset = to_int(c.arg(1));
  const std::int64_t size = to_int(c.arg(2));
  // Zero is the default size and means the whole buffer.
  if (size == 0) return Value::packed_bytes(buffer->bytes);
  // The range may end exactly at the buffer's end. For a 16-byte buffer, offset 8 with size 8
  // reaches 16 and passes, while size 9 reaches 17 and is refused.
  if (offset < 0 || size < 0 || static_cast<std::uint64_t>(offset + size) > buffer->bytes.size()) {
    QJH_ERROR("Size is larger than the buffer.", "buffer_get_data", kFile);
    return Value::packed_bytes({});
  }
  return Value::packed_bytes(
      std::span(buffer->bytes).subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(size)));
}

Value limit_get(NativeCall &c) {
  const std::int64_t limit = to_int(c.arg(0));
  device_of(c).log("limit_get", 0);
  return Value(device_limit(limit));
}

// Runs the recorded dispatches right here on the calling thread, so their results are in the table
// when it returns. The submitted flag then refuses another submit until sync clears it. The main
// device is not local and gets an error instead.
Value submit(NativeCall &c) {
  RenderingDeviceObject &d = device_of(c);
  d.log("submit", 0);
  if (!d.guard("submit")) return Value();
  if (!d.is_local()) {
    QJH_ERROR("Only local devices can submit and sync.", "submit", kFile);
  } else if (d.submitted) {
    QJH_ERROR("device already submitted, call sync to wait until done.", "submit", kFile);
  } else {
    if (d.list_open) {
      // Submitted anyway; the list stays open.
      QJH_ERROR(
          "Found open compute list at the end of the frame, this should never happen (further compute will "
          "likely not work).",
          "submit", kFile);
    }
    d.submitted = true;
    d.run_recorded();
  }
  return Value();
}

// The kernels have already run in submit, so all that is left is the configured delay and clearing
// the flag that lets the next submit through.
Value sync(NativeCall &c) {
  RenderingDeviceObject &d = device_of(c);
  d.log("sync", 0);
  if (!d.guard("sync")) return Value();
  if (!d.is_local()) {
    QJH_ERROR("Only local devices can submit and sync.", "sync", kFile);
  } else if (!d.submitted) {
    QJH_ERROR("sync can only be called after a submit", "sync", kFile);
  } else {
    // Copied out under the lock so that the sleep happens without it; sleeping with the state
    // mutex held would stall every other thread that logs a call.
    std::chrono::milliseconds delay;
    {
      std::lock_guard lock(render_state().mutex);
      delay = render_state().faults.sync_delay;
    }
    // The simulated GPU's work: the wait a lane measures as its device-wait peak.
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
    d.submitted = false;
  }
  return Value();
}

}  // namespace

const char *rid_type_name(RidType type) {
  // Indexed by the enum's value, so the names must stay in the order RidType declares them.
  static constexpr const char *names[] = {"Pipeline",      "Compute",       "UniformSet",   "TextureBuffer",
                                          "StorageBuffer", "UniformBuffer", "Shader",       "IndexArray",
                                          "IndexBuffer",   "VertexArray",   "VertexBuffer", "Framebuffer",
                                          "Sampler",       "Texture"};
  return names[static_cast<int>(type)];
}

// Binds the device to the constructing thread for good: guard compares against this id, and
// nothing changes it later.
RenderingDeviceObject::RenderingDeviceObject(bool local)
    : Object(classdb::find(Name("RenderingDevice"))),
      local_(local),
      render_thread_(std::this_thread::get_id()) {}

// Logs and counts before the guard, so a destruction on the wrong thread is still recorded. The
// counter covers local devices and leaves out the main one.
RenderingDeviceObject::~RenderingDeviceObject() {
  log("finalize", 0);
  if (local_) {
    std::lock_guard lock(render_state().mutex);
    ++render_state().counters.devices_destroyed;
  }
  // Off the render thread the engine prints its guard and skips every cleanup.
  if (!guard("finalize")) return;
  report_leaks();
}

// The violation is counted in its own block so the lock is gone before the error is raised. The
// caller must give up when this returns false; the guard itself stops nothing.
bool RenderingDeviceObject::guard(const char *function) const {
  if (std::this_thread::get_id() == render_thread_) return true;
  {
    std::lock_guard lock(render_state().mutex);
    ++render_state().counters.guard_violations;
  }
  QJH_ERROR(cat("This function (", function, ") can only be called from the render thread. "), function,
            kFile);
  return false;
}

void RenderingDeviceObject::log(const char *method, std::uint64_t rid) const {
  std::lock_guard lock(render_state().mutex);
  render_state().calls.push_back(rendering::DeviceCall{id(), std::this_thread::get_id(), method, rid});
}

// Stores the resource and links it both ways: each dependency learns about its new dependent, and
// the resource remembers what it uses so that freeing it can undo the link.
std::uint64_t RenderingDeviceObject::add(DeviceResource resource,
                                         const std::vector<std::uint64_t> &depends_on) {
  // Taken from the atomic outside the mutex, because the counter is shared by all devices while
  // mutex_ belongs to this one.
  const std::uint64_t validator = next_validator.fetch_add(1) & 0x7fffffffu;
  std::lock_guard lock(mutex_);
  // The validator fills the high half and the slot the low half. Validator 1 with slot 1 gives
  // 4294967297, and validator 2 with slot 1 on another device gives 8589934593, so equal slots do
  // not clash.
  const std::uint64_t rid = (validator << 32) | next_slot_++;
  for (std::uint64_t on : depends_on) {
    auto it = resources_.find(on);
    // A dependency that is not in this device's table is skipped silently; the resource is then
    // not freed along with it.
    if (it == resources_.end()) continue;
    it->second.dependents.push_back(rid);
    resource.depends_on.push_back(on);
  }
  resources_.emplace(rid, std::move(resource));
  return rid;
}

// Returns a full copy, contents included, which stays usable after the lock is released even if
// another thread frees the RID. When the type is all that matters, owns avoids copying the bytes.
std::optional<DeviceResource> RenderingDeviceObject::find(std::uint64_t rid) const {
  std::lock_guard lock(mutex_);
  auto it = resources_.find(rid);
  if (it == resources_.end()) return std::nullopt;
  return it->second;
}

bool RenderingDeviceObject::owns(std::uint64_t rid, RidType type) const {
  std::lock_guard lock(mutex_);
  auto it = resources_.find(rid);
  return it != resources_.end() && it->second.type == type;
}

// Frees depth first, so a dependent goes before what it uses. The caller must hold mutex_, and
// each RID removed is appended to freed. An unknown RID adds nothing.
void RenderingDeviceObject::free_locked(std::uint64_t rid, std::vector<std::uint64_t> &freed) {
  auto it = resources_.find(rid);
  if (it == resources_.end()) return;
  // A copy is needed because each recursive call erases its own RID from the very list being
  // walked.
  const std::vector<std::uint64_t> dependents = it->second.dependents;
  for (std::uint64_t dependent : dependents) free_locked(dependent, freed);
  // Looked up afresh, since the recursion changes the table and might have reached this entry
  // already.
  it = resources_.find(rid);
  if (it == resources_.end()) return;
  // Unlinks this RID from what it used, so that a later free of, say, its shader does not visit a
  // RID that is gone.
  for (std::uint64_t on : it->second.depends_on) {
    auto used = resources_.find(on);
    if (used != resources_.end()) std::erase(used->second.dependents, rid);
  }
  resources_.erase(it);
  freed.push_back(rid);
}

// An empty list means the RID was not in the table. That covers a second free, and also a RID that
// went with something else: after freeing a shader, freeing its pipeline counts as an invalid
// free.
bool RenderingDeviceObject::free(std::uint64_t rid) {
  std::vector<std::uint64_t> freed;
  {
    std::lock_guard lock(mutex_);
    free_locked(rid, freed);
  }
  if (!freed.empty()) return true;
  {
    std::lock_guard lock(render_state().mutex);
    ++render_state().counters.invalid_frees;
  }
  QJH_ERROR(cat("Attempted to free invalid ID: ", rid), "_free_internal", kFile);
  return false;
}

// Handles one type at a time: collects its RIDs, warns once with their number, then frees them.
// The mutex is released between collecting and freeing so that the warning is raised without it.
void RenderingDeviceObject::report_leaks() {
  for (RidType type : kLeakOrder) {
    std::vector<std::uint64_t> leaked;
    {
      std::lock_guard lock(mutex_);
      for (const auto &[rid, r] : resources_) {
        if (r.type == type) leaked.push_back(rid);
      }
    }
    if (leaked.empty()) continue;
    if (leaked.size() == 1) {
      QJH_WARNING(cat("1 RID of type \"", rid_type_name(type), "\" was leaked."), "_free_rids", kFile);
    } else {
      QJH_WARNING(cat(leaked.size(), " RIDs of type \"", rid_type_name(type), "\" were leaked."),
                  "_free_rids", kFile);
    }
    std::vector<std::uint64_t> freed;
    std::lock_guard lock(mutex_);
    // Freeing takes dependents along, so a RID later in the list may be gone by its turn;
    // free_locked simply returns for it.
    for (std::uint64_t rid : leaked) free_locked(rid, freed);
  }
}

RenderingDeviceObject *as_device(Object *object) {
  return dynamic_cast<RenderingDeviceObject *>(object);
}

// Declares the methods with their arguments and defaults, then adds the compute, texture and
// sampler methods to the same class. Defaults belong to the last arguments: the three given for
// storage_buffer_create cover data, usage and creation_bits, leaving size_bytes required.
void define_rendering_device_class() {
  ClassInfo &cls = classdb::define_native("RenderingDevice", "Object", nullptr, false);
  const Value no_bytes = Value::packed_bytes({});
  NativeClassBuilder(cls)
      .method("storage_buffer_create",
              [](NativeCall &c) { return create_buffer(c, RidType::StorageBuffer, "storage_buffer_create"); },
              {{"size_bytes", QGD_TYPE_INT},
               {"data", QGD_TYPE_PACKED_BYTE_ARRAY},
               {"usage", QGD_TYPE_INT},
               {"creation_bits", QGD_TYPE_INT}},
              QGD_TYPE_RID, {no_bytes, Value(0), Value(0)})
      .method("uniform_buffer_create",
              [](NativeCall &c) { return create_buffer(c, RidType::UniformBuffer, "uniform_buffer_create"); },
              {{"size_bytes", QGD_TYPE_INT},
               {"data", QGD_TYPE_PACKED_BYTE_ARRAY},
               {"creation_bits", QGD_TYPE_INT}},
              QGD_TYPE_RID, {no_bytes, Value(0)})
      .method("buffer_get_data", &buffer_get_data,
              {{"buffer", QGD_TYPE_RID}, {"offset_bytes", QGD_TYPE_INT}, {"size_bytes", QGD_TYPE_INT}},
              QGD_TYPE_PACKED_BYTE_ARRAY, {Value(0), Value(0)})
      .method("shader_create_from_spirv", &shader_create_from_spirv,
              {{"spirv_data", QGD_TYPE_OBJECT, "RDShaderSPIRV"}, {"name", QGD_TYPE_STRING}}, QGD_TYPE_RID,
              {Value("")})
      .method("compute_pipeline_create", &compute_pipeline_create,
              {{"shader", QGD_TYPE_RID}, {"specialization_constants", QGD_TYPE_ARRAY}}, QGD_TYPE_RID,
              {Value::array()})
      .method(
          "compute_pipeline_is_valid",
          [](NativeCall &c) { return is_valid_of(c, RidType::Compute, "compute_pipeline_is_valid"); },
          {{"compute_pipeline", QGD_TYPE_RID}}, QGD_TYPE_BOOL)
      .method(
          "uniform_set_is_valid",
          [](NativeCall &c) { return is_valid_of(c, RidType::UniformSet, "uniform_set_is_valid"); },
          {{"uniform_set", QGD_TYPE_RID}}, QGD_TYPE_BOOL)
      .method("free_rid", &free_rid, {{"rid", QGD_TYPE_RID}})
      .method("limit_get", &limit_get, {{"limit", QGD_TYPE_INT, "RenderingDevice.Limit"}}, QGD_TYPE_INT, {},
              kConst)
      .method("submit", &submit)
      .method("sync", &sync);
  define_rendering_device_compute_methods(cls);
  // The number picks the argument counting from 0, so 2 is usage here and 3 is creation_bits.
  // Inserting an argument in a method above means renumbering its tune calls.
  tune(cls, "storage_buffer_create", 2,
       {"RenderingDevice.StorageBufferUsage", QGD_HINT_NONE, {}, kBitfieldUsage});
  tune(cls, "storage_buffer_create", 3,
       {"RenderingDevice.BufferCreationBits", QGD_HINT_NONE, {}, kBitfieldUsage});
  tune(cls, "uniform_buffer_create", 2,
       {"RenderingDevice.BufferCreationBits", QGD_HINT_NONE, {}, kBitfieldUsage});
  tune(cls, "shader_create_from_spirv", 0, {{}, QGD_HINT_RESOURCE_TYPE, "RDShaderSPIRV"});
  tune(cls, "compute_pipeline_create", 1, {{}, QGD_HINT_ARRAY_TYPE, "RDPipelineSpecializationConstant"});
  tune(cls, "limit_get", 0, {{}, QGD_HINT_NONE, {}, kEnumUsage});
}

}  // namespace qjhost::detail
