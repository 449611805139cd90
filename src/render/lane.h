// JobRenderLane: one render lane as scripts see it, a thread with one local RenderingDevice
// that runs all of the lane's tasks. Lanes are made by their render context.
#pragma once

#include <cstdint>
#include <memory>

#include "gdx/class.h"
#include "gdx/containers.h"
#include "gdx/object.h"
#include "render/lane_core.h"
#include "render/stats.h"

namespace qj {

// Any thread: every script method is const and the lane's state lives in its LaneCore; the
// methods that touch a device act only on the lane's own thread. dispose is main thread only.
class JobRenderLane : public gdx::Extension {
 public:
  // The lane object for the handle: records its id in the handle and names it to the trace
  // sink. Any thread (the context's).
  static gdx::Ref<JobRenderLane> create(LaneHandle handle);
  // The release of the last reference: closes the lane and joins its thread (handing the join
  // to the main thread when released on a lane thread).
  ~JobRenderLane() override;

  const std::shared_ptr<LaneCore> &core() const { return core_; }

  std::int64_t get_index() const;
  std::int64_t pending_count() const;
  gdx::Ref<JobLaneStats> read_stats(bool take_peak) const;
  gdx::Object get_device() const;
  gdx::Dictionary get_compute_pipeline(gdx::Object file) const;
  void track_rids(gdx::TypedArray<gdx::Rid> rids) const;
  void free_rids_async(gdx::TypedArray<gdx::Rid> rids) const;
  // Registered unbound: the join runs without a bind of the lane.
  void dispose() const;

  // True when the calling thread serves this lane.
  bool on_own_thread() const;

 private:
  std::shared_ptr<LaneCore> core_;  // set once by create, before anyone else sees the object
};

}  // namespace qj
