#include "lib/quelt_jobs.h"

#include "core/main_thread.h"
#include "drivers/native_threads.h"
#include "enums/class_enums.h"
#include "render/fallback.h"
#include "render/lane.h"
#include "render/shared.h"
#include "trace/sink.h"
#include "worker/singleton.h"

namespace qj {

void QueltJobs::scene_init() {
  // The first recording stays: a thread recorded earlier keeps its place.
  MainThread::record();
  ClassEnums::register_all();
  FallbackSetting::register_setting();
  JobsSingleton::install();
}

void QueltJobs::scene_deinit() {
  JobsSingleton::uninstall();
  // Nothing engine-owned may outlive the engine: the shared context goes, and lane joins that
  // lane threads handed over are made, while the engine still runs.
  SharedContext::release_for_exit();
  LaneJoins::close_all();
  Trace::clear_sink();
  // Threads the library let go unjoined end before the process does: an exit that races a
  // thread's own exit can hang in some thread runtimes (MinGW's).
  NativeThreads::join_let_go();
}

void QueltJobs::startup() {
  // A share of the shared render context, then the singleton's monitors.
  JobsSingleton::start();
}

void QueltJobs::frame() {
  JobsSingleton::tick();
}

void QueltJobs::shutdown() {
  // The monitors go, the singleton shuts down, then the render share is given up. Lanes of
  // contexts nobody released (a reference cycle, a global) stop with the last main loop; while
  // another main loop holds its share, the shared context and every lane stay open.
  if (JobsSingleton::stop()) LaneJoins::close_all();
}

}  // namespace qj
