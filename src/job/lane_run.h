// The job's part of a lane task: it moves the job to this lane (releasing what it held on the
// previous one and telling it), finds the lane's device, runs the render or compute work there,
// stores the outcome and counts a failed run as a render error of the context.
#pragma once

#include "core/key.h"
#include "render/handle.h"

namespace qj {

// Lane thread only. The job is reached by its instance id; no job mutex is held while a hook,
// native work or the compute run runs.
class LaneRun {
 public:
  static void run(Key key, const LaneHandle &lane, ContextLanes &context);
};

}  // namespace qj
