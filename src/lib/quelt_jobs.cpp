#include "lib/quelt_jobs.h"

#include "core/main_thread.h"
#include "enums/class_enums.h"
#include "trace/sink.h"

namespace qj {

void QueltJobs::scene_init() {
  // The first recording stays: a thread recorded earlier keeps its place.
  MainThread::record();
  ClassEnums::register_all();
}

void QueltJobs::scene_deinit() {
  Trace::clear_sink();
}

void QueltJobs::startup() {}

void QueltJobs::frame() {}

void QueltJobs::shutdown() {}

}  // namespace qj
