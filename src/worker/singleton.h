// The "Jobs" engine singleton: one JobWorker outside the scene tree, which the main-loop
// callbacks drive: ticked every frame, its monitors published at startup, shut down at shutdown.
// Main thread, except id().
#pragma once

#include <vector>

#include "gdx/object_id.h"
#include "gdx/string.h"

namespace qj {

struct JobsSingleton {
  // SCENE initialization: makes and registers the worker, unless the engine has a "Jobs" already.
  static void install();
  // Main-loop startup: a share of the shared render context, then the monitors.
  static void start();
  // Every frame: admits parked jobs and samples the dispatch time.
  static void tick();
  // Main-loop shutdown: withdraws the monitors, shuts the worker down, gives the share up.
  // Returns whether that was the last share (the shared render context is closed now).
  static bool stop();
  // SCENE deinitialization: unregisters the engine singleton and frees the worker.
  static void uninstall();

  // The singleton worker's instance id, or none. Any thread.
  static gdx::ObjectId id();
  // The worker with that id is being deleted: if it is the singleton, the engine singleton is
  // unregistered and the monitors it added (their ids given) are removed.
  static void forget(gdx::ObjectId worker, const std::vector<gdx::StringName> &monitor_ids);
};

}  // namespace qj
