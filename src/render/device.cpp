#include "render/device.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gdx/convert.h"
#include "gdx/string.h"

namespace qj {

namespace {

// The cache key: the shader file's resource path, or its instance id when it has none.
struct ShaderKey {
  std::string path;
  std::uint64_t file_id = 0;
  bool operator<(const ShaderKey &other) const {
    return std::tie(path, file_id) < std::tie(other.path, other.file_id);
  }
};

struct LaneState {
  std::uint64_t device = 0;  // instance id of the lane's device; 0 for none
  LaneHandle lane;
  DeviceFactory source;
  std::map<ShaderKey, ComputePipeline> pipelines;
  std::set<std::uint64_t> rids;
  // The owned uniform sets and textures, which may go behind the lane's back (with a resource
  // they use, or freed by a script) and can be asked whether they still exist.
  std::set<std::uint64_t> sets, textures;
  std::uint64_t sync_wait_peak_usec = 0;
  bool device_tried = false;
};

// A plain pointer: a thread_local with a destructor runs that destructor at thread exit, which
// MinGW's thread runtime can do after the thread's TLS block is gone. enter() and leave() own it.
thread_local LaneState *LANE = nullptr;

bool pipeline_valid(const gdx::Object &device, gdx::Rid pipeline) {
  return pipeline.is_valid() && device.call(GDX_NAME("compute_pipeline_is_valid"), pipeline).to_bool();
}

void free_rid(const gdx::Object &device, gdx::Rid rid) {
  device.call(GDX_NAME("free_rid"), rid);
}

// Frees a cache entry's pipeline (when still valid) and then its shader. A shader freed behind
// the cache took its pipeline with it, so an invalid pipeline leaves the shader alone: it is
// gone, or the device reports it as leaked when it is destroyed.
void free_entry(const gdx::Object &device, const ComputePipeline &entry) {
  if (pipeline_valid(device, entry.pipeline)) {
    free_rid(device, entry.pipeline);
    if (entry.shader.is_valid()) free_rid(device, entry.shader);
  }
}

// Drops the entries of shader files without a path that no longer exist: their ids never come
// back, so keeping them would grow the device for every file a game builds at run time.
void drop_dead_files(LaneState &state, const gdx::Object &device) {
  for (auto it = state.pipelines.begin(); it != state.pipelines.end();) {
    if (it->first.path.empty() && gdx::Object::from_id(gdx::ObjectId(it->first.file_id)).is_null()) {
      const ComputePipeline entry = it->second;
      it = state.pipelines.erase(it);
      free_entry(device, entry);
    } else {
      ++it;
    }
  }
}

}  // namespace

void LaneDevice::enter(LaneHandle lane, DeviceFactory factory) {
  auto state = std::make_unique<LaneState>();
  state->lane = std::move(lane);
  state->source = std::move(factory);
  delete std::exchange(LANE, state.release());
}

void LaneDevice::leave() {
  std::unique_ptr<LaneState> state(std::exchange(LANE, nullptr));
  if (!state) return;
  const gdx::Object device =
      state->device != 0 ? gdx::Object::from_id(gdx::ObjectId(state->device)) : gdx::Object();
  if (!device.is_null()) {
    // What jobs still own here (a context disposed under a parked CONTINUOUS job, a release that
    // came after the lane closed) goes before the device, which would report it as leaked. RIDs
    // count up, so newest first frees each uniform set before the resources it uses.
    for (auto it = state->rids.rbegin(); it != state->rids.rend(); ++it) {
      const gdx::Rid rid{*it};
      if (state->sets.contains(*it) && !device.call(GDX_NAME("uniform_set_is_valid"), rid).to_bool())
        continue;
      if (state->textures.contains(*it) && !device.call(GDX_NAME("texture_is_valid"), rid).to_bool())
        continue;
      free_rid(device, rid);
    }
    for (const auto &[key, entry] : state->pipelines) free_entry(device, entry);
    gdx::Object(device).destroy();
  }
}

bool LaneDevice::on_lane_thread() {
  return LANE != nullptr;
}

std::optional<LaneHandle> LaneDevice::lane() {
  if (!LANE) return std::nullopt;
  return LANE->lane;
}

gdx::Object LaneDevice::current() {
  if (!LANE) return gdx::Object();
  if (!LANE->device_tried) {
    LANE->device_tried = true;
    const DeviceFactory factory = LANE->source;
    // The factory runs engine code; the state is looked up again afterwards.
    const gdx::Object made = factory && *factory ? (*factory)() : gdx::Object();
    if (LANE) LANE->device = made.id().value;
    if (!LANE) return gdx::Object();
  }
  if (LANE->device == 0) return gdx::Object();
  const gdx::Object device = gdx::Object::from_id(gdx::ObjectId(LANE->device));
  if (device.is_null()) {
    // Freed by a script: its RIDs went with it, and the lane has no device from now on.
    LANE->device = 0;
    LANE->pipelines.clear();
    LANE->rids.clear();
    LANE->sets.clear();
    LANE->textures.clear();
  }
  return device;
}

std::optional<ComputePipeline> LaneDevice::compute_pipeline(const gdx::Object &file) {
  if (!LANE || file.is_null()) return std::nullopt;
  ShaderKey key;
  key.path = file.call(GDX_NAME("get_path")).to_string().utf8();
  if (key.path.empty()) key.file_id = file.id().value;

  const gdx::Object device = current();
  if (device.is_null() || !LANE) return std::nullopt;
  drop_dead_files(*LANE, device);
  if (auto hit = LANE->pipelines.find(key); hit != LANE->pipelines.end()) {
    if (pipeline_valid(device, hit->second.pipeline)) return hit->second;
    // Freed behind the cache (by a script or through its shader): built again below.
    LANE->pipelines.erase(hit);
  }

  const gdx::Variant spirv = file.call(GDX_NAME("get_spirv"));
  if (spirv.to_object().is_null()) return std::nullopt;
  const gdx::Rid shader = rid_of(device.call(GDX_NAME("shader_create_from_spirv"), spirv));
  if (!shader.is_valid()) return std::nullopt;
  const gdx::Rid pipeline = rid_of(device.call(GDX_NAME("compute_pipeline_create"), shader));
  if (!pipeline_valid(device, pipeline)) {
    free_rid(device, shader);
    return std::nullopt;
  }
  const ComputePipeline entry{shader, pipeline};
  if (LANE) LANE->pipelines[key] = entry;
  return entry;
}

void LaneDevice::track_rids(std::span<const gdx::Rid> rids, const KnownRids &known) {
  if (!LANE) return;
  for (const gdx::Rid &rid : known.uniform_sets) LANE->sets.insert(rid.id);
  for (const gdx::Rid &rid : known.textures) LANE->textures.insert(rid.id);
  for (const gdx::Rid &rid : rids) {
    if (rid.is_valid()) LANE->rids.insert(rid.id);
  }
}

void LaneDevice::free_rids(std::span<const gdx::Rid> rids, const KnownRids &known) {
  const gdx::Object device = current();
  if (!device.is_null() && LANE) {
    std::set<std::uint64_t> cached;
    for (const auto &[key, entry] : LANE->pipelines) {
      cached.insert(entry.shader.id);
      cached.insert(entry.pipeline.id);
    }
    const auto listed = [](const std::vector<gdx::Rid> &list, gdx::Rid rid) {
      return std::find(list.begin(), list.end(), rid) != list.end();
    };
    for (const gdx::Rid &rid : rids) {
      if (!rid.is_valid() || cached.contains(rid.id)) continue;
      // Freeing a buffer or a texture took its uniform sets with it; a script may have freed any.
      if (listed(known.uniform_sets, rid) && !device.call(GDX_NAME("uniform_set_is_valid"), rid).to_bool())
        continue;
      if (listed(known.textures, rid) && !device.call(GDX_NAME("texture_is_valid"), rid).to_bool()) continue;
      free_rid(device, rid);
    }
  }
  if (!LANE) return;
  for (const gdx::Rid &rid : rids) {
    LANE->rids.erase(rid.id);
    LANE->sets.erase(rid.id);
    LANE->textures.erase(rid.id);
  }
}

void LaneDevice::raise_sync_wait_peak(std::uint64_t usec) {
  if (LANE && usec > LANE->sync_wait_peak_usec) LANE->sync_wait_peak_usec = usec;
}

LaneTaskSizes LaneDevice::take_task_sizes() {
  if (!LANE) return {};
  LaneTaskSizes sizes;
  sizes.sync_wait_peak_usec = std::exchange(LANE->sync_wait_peak_usec, 0);
  sizes.owned_rids = LANE->rids.size();
  sizes.cached_pipelines = LANE->pipelines.size();
  return sizes;
}

}  // namespace qj
