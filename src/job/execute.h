// The job's run: the function every queue installs as its Runner's execute function. It runs a
// CPU job (or one that falls back to the CPU) on the calling executor and hands a RENDER or
// COMPUTE job to a lane of its render context. Whatever the path, the run's results are stored
// in the job before its Completion hands the key back.
#pragma once

#include "core/completion.h"
#include "core/key.h"
#include "gdx/object.h"

namespace qj {

class Job;

// Any thread: a new reference to the live job with that id; null when there is none (or it is
// being freed).
gdx::Ref<Job> find_job(Key key);

// Any executor thread: a pool thread, a worker-pool task, the main-thread drain or the main
// thread inside a manual run. The job is reached by its instance id only.
class Execution {
 public:
  static void run(Key key, Completion &&completion);
};

}  // namespace qj
