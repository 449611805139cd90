// JobRenderContext: a small pool of render lanes, each a thread with its own local
// RenderingDevice. Render and compute jobs run on the lanes of their context (or of the shared
// one); the context's fallback says what they do without a device.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "drivers/spawners.h"
#include "enums/traits.h"
#include "gdx/class.h"
#include "gdx/containers.h"
#include "render/handle.h"
#include "render/lane.h"
#include "render/source.h"
#include "render/stats.h"

namespace qj {

// Any thread may read the statistics, the lanes, the availability and the fallback while the
// lanes run; link and dispose are for the main thread. The lane list, the shared part, the
// spawner and the source are set when the object is made and never change; fallback is guarded
// by the object's bind.
class JobRenderContext : public gdx::Extension {
 public:
  static constexpr std::int64_t DEFAULT_LANE_COUNT = 2;
  // More lanes would only exhaust threads and devices.
  static constexpr std::int64_t MAX_LANE_COUNT = 64;

  // JobRenderContext.new(): DEFAULT_LANE_COUNT lanes on engine threads with local devices (or
  // the parts with_parts hands over).
  JobRenderContext();
  // The release of the last reference: disposes the lanes, from whichever thread releases it
  // (a lane thread hands the joins to the main thread).
  ~JobRenderContext() override;

  // A negative count becomes 1; engine threads and local devices. Any thread.
  static gdx::Ref<JobRenderContext> create(std::int64_t lane_count);
  // A context of lane_count lanes (1 to MAX_LANE_COUNT, with a warning above) on the spawner's
  // threads, with devices from the source. No thread starts here. Any thread.
  static gdx::Ref<JobRenderContext> with_parts(std::int64_t lane_count,
                                               std::shared_ptr<ThreadSpawner> spawner, DeviceSource source);

  // Main thread: starts the lanes unless disposed; the shared part either way.
  std::shared_ptr<ContextLanes> link() const;
  // Refuses further submissions and joins every lane (no bind is needed: every part is fixed).
  void dispose_lanes() const;

  bool is_device_available() const;
  gdx::Ref<JobLaneStats> read_stats(bool take_peak) const;
  gdx::TypedArray<gdx::Ref<JobRenderLane>> get_lanes() const;
  JobFallback get_fallback() const { return fallback_; }
  void set_fallback(JobFallback fallback) { fallback_ = fallback; }
  // Registered unbound: main thread only; the joins run without a bind of the context.
  void dispose() const;

  // The script's static methods for the shared context.
  static gdx::Ref<JobRenderContext> get_shared();
  static gdx::Ref<JobRenderContext> peek_shared();
  static void dispose_shared();

  const std::shared_ptr<ContextLanes> &context_lanes() const { return context_lanes_; }
  const DeviceSource &device_source() const { return source_; }
  std::uint64_t context_id() const { return context_id_; }

 private:
  struct Parts;
  void assemble(const Parts &parts);

  std::uint64_t context_id_ = 0;
  std::vector<gdx::Ref<JobRenderLane>> lanes_;
  std::vector<std::shared_ptr<LaneCore>> cores_;
  DeviceSource source_;
  std::shared_ptr<ContextLanes> context_lanes_;
  std::shared_ptr<ThreadSpawner> spawner_;
  JobFallback fallback_ = JobFallback::ERROR;
};

}  // namespace qj
