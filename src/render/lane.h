// A render lane: one thread with one local RenderingDevice that runs all of the lane's tasks.
// LaneCore is what the lane shares with whoever must start, close or join it without binding the
// lane object (the lane's handle and its thread slot): the lane object owns one; its context, the
// main-thread sweeps and the shutdown close keep copies. JobRenderLane is the lane as scripts
// see it; lanes are made by their render context.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "drivers/spawners.h"
#include "gdx/class.h"
#include "gdx/containers.h"
#include "gdx/object.h"
#include "render/handle.h"
#include "render/source.h"
#include "render/stats.h"

namespace qj {

// Set by the lane thread as its very last step, so that the main thread can wait for it in
// slices. Any thread.
class ThreadEnd {
 public:
  void mark();
  // Waits at most the slice; true once the thread has ended.
  bool wait_for_slice();

 private:
  std::mutex mutex_;  // a leaf lock
  std::condition_variable changed_;
  bool ended_ = false;
};

// A started lane thread, not yet joined.
struct LaneThread {
  std::unique_ptr<SpawnedThread> thread;
  std::shared_ptr<ThreadEnd> end;

  // Joins it. On the main thread it waits in slices and lets the rendering server flush
  // between them: a lane blocked on a main-thread engine service goes on then. Never from the
  // lane's own thread (the callers hand those joins to the main thread).
  void join() &&;
};

// Threads: any. Lock order: the thread slot, then the lane's mutex (inside LaneHandle).
class LaneCore {
 public:
  explicit LaneCore(LaneHandle handle);

  const LaneHandle &handle() const { return handle_; }

  // Starts the lane thread once; true while one runs, false when the lane is closed or its
  // thread could not start (the lane is closed then). Main thread.
  bool start(ThreadSpawner &spawner, const DeviceFactory &factory);
  // Closes the lane and takes its thread out of the slot (none when never started or taken).
  std::optional<LaneThread> close_and_take();
  // Closes and joins, with the "dispose join" span on owner (when not null), then zeroes the
  // resource counters. Called on a lane thread, it closes and hands the join to the main
  // thread instead: no thread waits for itself or for a lane it may be serving.
  void dispose(const gdx::Object &owner);
  // The release of the lane object: close, then join (or hand the join to the main thread on a
  // lane thread); no span, counters left alone.
  void drop();

 private:
  const LaneHandle handle_;
  std::mutex slot_;  // guards thread_; outside the lane's mutex
  std::optional<LaneThread> thread_;
};

// Joins that a lane thread could not make itself, made on the main thread, and the lanes still
// running at main-loop shutdown.
class LaneJoins {
 public:
  // Any thread: queued for the main thread (a deferred call drains the list).
  static void hand_to_main(LaneThread thread);
  // Main thread: joins every thread handed over so far.
  static void sweep();
  // Any thread: remembers a lane so that main-loop shutdown can close it.
  static void track(const std::shared_ptr<LaneCore> &core);
  // Main thread, at main-loop shutdown: closes and joins every lane still alive, then sweeps.
  static void close_all();
};

// Any thread: every script method is const and the lane's state lives in its LaneCore; the
// methods that touch a device act only on the lane's own thread. dispose is main thread only.
class JobRenderLane : public gdx::Extension {
 public:
  // The lane object for the handle: records its id in the handle and names it to the trace
  // sink. Any thread (the context's).
  static gdx::Ref<JobRenderLane> create(LaneHandle handle);
  // The handle's lane object while it exists, taken under its bind: null for an empty handle and
  // for an object being freed on another thread. Any thread.
  static gdx::Ref<JobRenderLane> of(const LaneHandle &handle);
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
