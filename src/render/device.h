// The state a render lane thread keeps for itself: its local RenderingDevice (made on first use
// from the context's factory, destroyed when the thread ends), a cache of compute shaders with
// their pipelines, the device resources the lane counts as owned and the longest device wait of
// the running task. Every operation acts on the calling thread's state; on any other thread the
// state is absent and each returns none or does nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "gdx/object.h"
#include "gdx/plain_types.h"
#include "render/handle.h"
#include "render/source.h"

namespace qj {

// The RID a device call returned; an invalid one for anything else.
inline gdx::Rid rid_of(const gdx::Variant &value) {
  return value.try_as<gdx::Rid>().value_or(gdx::Rid{});
}

// A cached compute shader and its pipeline.
struct ComputePipeline {
  gdx::Rid shader;
  gdx::Rid pipeline;
};

// What a lane reports after each task.
struct LaneTaskSizes {
  std::uint64_t sync_wait_peak_usec = 0;
  std::uint64_t owned_rids = 0;
  std::uint64_t cached_pipelines = 0;
};

// Threads: each call acts on the calling thread's own state, without locks.
class LaneDevice {
 public:
  // Lane thread body: installs a fresh state (no device yet).
  static void enter(LaneHandle lane, DeviceFactory factory);
  // Lane thread body, last: frees the cached pipelines and shaders, then destroys the device.
  static void leave();

  // Whether the calling thread is a lane thread (between enter and leave).
  static bool on_lane_thread();
  // The lane this thread serves; none off a lane thread.
  static std::optional<LaneHandle> lane();

  // The lane's device, made on first use; a null handle when there is none. The device is held
  // by instance id and looked up on every use: a script may free it (as the engine's compute
  // examples free their local devices), and from then on the lane has no device.
  static gdx::Object current();
  // The cached shader and pipeline for the file (keyed by its resource path, else its instance
  // id), made on first use; none without a device or when the shader does not build.
  static std::optional<ComputePipeline> compute_pipeline(const gdx::Object &file);
  // Counts the non-zero RIDs as owned by the lane (a RID given again counts once); the known
  // ones are checked before the lane frees what is left of them when it ends.
  static void track_rids(std::span<const gdx::Rid> rids, const KnownRids &known = {});
  // Frees the non-zero RIDs on the lane's device (making it if need be), skipping those the
  // pipeline cache owns and the known ones the device no longer reports valid, and forgets them
  // all. A buffer or sampler has no validity test in the engine: one freed behind the caller's
  // back is freed again, and the engine reports it as an invalid id.
  static void free_rids(std::span<const gdx::Rid> rids, const KnownRids &known = {});
  // Raises the running task's device-wait peak.
  static void raise_sync_wait_peak(std::uint64_t usec);
  // Takes the task's peak (leaving 0) and reads the resource sizes; all 0 off a lane thread.
  static LaneTaskSizes take_task_sizes();
};

}  // namespace qj
