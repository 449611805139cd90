// The engine's RenderingDevice as a strict simulation: an Object (not RefCounted) bound to the
// thread that made it. Guarded methods and the destruction check that thread and refuse
// elsewhere with the engine's text (counted as a guard violation). RIDs are unique across
// devices (one process-wide validator counter), owned per device, freed at most once, and a
// free takes everything that depends on the RID with it. Destruction reports what was leaked,
// one warning per RID type in the engine's order, and frees it.
//
// Resources are kept by type in one table, so uniform sets, compute lists, textures and
// readback extend it with their own types and methods.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "object/object.h"

namespace qjhost::detail {

struct NativeCall;

// In the order destruction reports and frees leaked RIDs (dependents before what they use).
enum class RidType {
  Pipeline,
  Compute,
  UniformSet,
  TextureBuffer,
  StorageBuffer,
  UniformBuffer,
  Shader,
  IndexArray,
  IndexBuffer,
  VertexArray,
  VertexBuffer,
  Framebuffer,
  Sampler,
  Texture,
};
const char *rid_type_name(RidType type);  // "Pipeline", "Compute", "UniformSet", ...

// A texture's shape as texture_create was given it (the usage bits as the caller set them).
struct TextureShape {
  std::int64_t texture_type = 1;
  std::int64_t width = 1, height = 1, depth = 1, array_layers = 1, mipmaps = 1;
  std::int64_t format = 8;
  std::int64_t samples = 0;
  std::int64_t usage_bits = 0;
};

// One binding of a uniform set: the first uniform supplied for it.
struct SetBinding {
  std::int64_t uniform_type = 0;
  std::vector<std::uint64_t> ids;
};

struct DeviceResource {
  RidType type = RidType::Shader;
  std::vector<std::uint8_t> bytes;               // buffers: their contents; textures: every layer, in order
  TextureShape texture;                          // textures
  std::uint32_t set_index = 0;                   // uniform sets
  std::map<std::uint32_t, SetBinding> bindings;  // uniform sets: what each declared binding uses
  bool is_compute = false;                       // shaders
  std::string kernel;                            // compute shaders: the kernel token
  std::vector<std::uint64_t> dependents;         // freed with this resource
  std::vector<std::uint64_t> depends_on;
};

// Threads: guarded methods on the render thread only; the rest on any thread (the resource
// table has its own leaf mutex).
struct ClassInfo;

class RenderingDeviceObject final : public Object {
 public:
  // The render thread is the calling thread.
  explicit RenderingDeviceObject(bool local);
  ~RenderingDeviceObject() override;

  bool is_local() const { return local_; }
  // The engine's guard: true on the render thread; otherwise its error (naming the C++
  // function), a counted violation, and false.
  bool guard(const char *function) const;
  // Appends the call to the log.
  void log(const char *method, std::uint64_t rid) const;

  std::uint64_t add(DeviceResource resource, const std::vector<std::uint64_t> &depends_on = {});
  std::optional<DeviceResource> find(std::uint64_t rid) const;
  bool owns(std::uint64_t rid, RidType type) const;
  // Frees the RID and everything depending on it; false (and the engine's error) when the RID is
  // not this device's.
  bool free(std::uint64_t rid);

  // Runs every dispatch recorded since the last submit (the "GPU" work) over the resources.
  void run_recorded();

  // Render thread only (the guarded compute-list methods, submit and sync), so without a lock.
  bool submitted = false;
  bool list_open = false;
  std::uint64_t bound_pipeline = 0;
  std::map<std::uint32_t, std::uint64_t> bound_sets;  // set index -> uniform set
  struct Dispatch {
    std::string kernel;
    std::map<std::uint32_t, std::uint64_t> sets;
    std::array<std::uint32_t, 3> groups{1, 1, 1};
  };
  std::vector<Dispatch> recorded;

 private:
  void free_locked(std::uint64_t rid, std::vector<std::uint64_t> &freed);
  void report_leaks();

  const bool local_;
  const std::thread::id render_thread_;
  mutable std::mutex mutex_;  // guards resources_ and next_slot_; a leaf lock
  std::map<std::uint64_t, DeviceResource> resources_;
  std::uint32_t next_slot_ = 1;
};

RenderingDeviceObject *as_device(Object *object);  // null unless a RenderingDevice

// --- what the method files (rendering_device.cpp, rendering_device_compute.cpp) share ---------
inline constexpr const char *kRenderingDeviceFile = "servers/rendering/rendering_device.cpp";
std::uint64_t rid_arg(const Value &v);            // the RID a Variant holds; 0 for anything else
RenderingDeviceObject &device_of(NativeCall &c);  // the device a method is called on
// A refused call that makes a resource: the engine's error, the call logged, RID().
Value fail_rid(RenderingDeviceObject &d, const std::string &text, const char *method);
// A made resource: added with what it depends on, the call logged, its RID returned.
Value add_logged(RenderingDeviceObject &d, DeviceResource resource, const char *method,
                 const std::vector<std::uint64_t> &depends_on = {});
// A device limit: the one a test set, else what a typical desktop driver reports (workgroup
// counts 2147483647 on X, 65535 on Y and Z and for every other limit).
std::int64_t device_limit(std::int64_t limit);

void define_rendering_device_class();
// The uniform set, compute list, texture and sampler methods (rendering_device_compute.cpp).
void define_rendering_device_compute_methods(ClassInfo &cls);

}  // namespace qjhost::detail
