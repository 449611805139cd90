// The three locked slots through which executors, render lanes and the main thread exchange a
// job's results, its native work and its render state. Each slot has its own mutex; the three
// are taken one at a time, never one inside another, and each only for a short copy, swap or
// take. Nothing is released while a slot's mutex is held: values that leave a slot are handed
// out and released by the caller after unlocking.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "enums/values.h"
#include "gdx/containers.h"
#include "gdx/object.h"
#include "gdx/plain_types.h"
#include "render/handle.h"
#include "work/native_work.h"

namespace qj {

class JobRenderLane;

// What a run produced and what was delivered. Any thread, under mutex.
struct ResultSlots {
  std::mutex mutex;
  std::optional<gdx::Dictionary> pending_results;
  JobFailure pending_failure = JobFailure::NONE;
  gdx::Dictionary results;
  JobFailure failure = JobFailure::NONE;
};

// Native work, taken out for a run and put back with its outcome. Any thread, under mutex.
struct NativeSlot {
  std::mutex mutex;
  std::optional<NativeWork> work;
  std::optional<WorkRun> run;
  std::unique_ptr<ErasedOutput> output;  // of the latest delivered native run
};

// A job's compute resources on its last lane. Guarded by the render slot's mutex.
struct ComputeState {
  std::vector<gdx::Rid> uniform_sets;
  std::vector<gdx::Rid> owned;
  std::vector<gdx::Rid> textures;  // the owned RIDs that are textures
  gdx::Rid shader;                 // belongs to the lane's pipeline cache
  gdx::Rid pipeline;               // belongs to the lane's pipeline cache
  bool setup = false;

  // The uniform sets, then the owned RIDs, in order; leaves the state as new. The shader and
  // pipeline stay with the lane's cache and are not in the list.
  std::vector<gdx::Rid> take_owned();
  // The kinds the freeing may check, taken before take_owned.
  KnownRids known() const { return KnownRids{uniform_sets, textures}; }
  bool holds_resources() const { return !uniform_sets.empty() || !owned.empty(); }
};

// The render state of a RENDER or COMPUTE job. Any thread, under mutex.
struct RenderSlot {
  std::mutex mutex;
  gdx::Ref<JobRenderLane> render_lane;  // the lane object the job last ran on
  ComputeState compute;
  std::optional<LaneHandle> last_lane;
  std::optional<LaneHandle> preferred;
  std::shared_ptr<ContextLanes> context_link;  // set when a cycle begins, taken by its run
  bool cpu_fallback = false;
  bool fallback_warned = false;
};

}  // namespace qj
