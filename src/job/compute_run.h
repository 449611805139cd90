// What a COMPUTE job does on its render lane: set up once (the shader's cached pipeline and one
// uniform set per dictionary the job provides), then, every run, check the group size against the
// device's limits, record and submit one compute list, wait for the device and read the output
// back through _compute.
#pragma once

#include <string>
#include <variant>

#include "enums/values.h"
#include "gdx/containers.h"
#include "gdx/object.h"
#include "gdx/string.h"

namespace qj {

class Job;

// A compute run that could not produce results: the failure code and the text stored with it.
struct ComputeFailure {
  JobFailure failure = JobFailure::SETUP_FAILED;
  std::string text;
};
using ComputeOutcome = std::variant<gdx::Dictionary, ComputeFailure>;

// Lane thread only. No lock or bind of the job is held while a hook or a device call runs.
class ComputeRun {
 public:
  static ComputeOutcome run(const gdx::Ref<Job> &job, const gdx::StringName &id);
  // Submits the device's recorded work and waits for it, raising the lane's wait peak.
  static void sync(const gdx::Object &owner, const gdx::Object &device);
  // The error a RENDER or COMPUTE job ends with when its lane has no device.
  static std::string no_device_text(const gdx::StringName &id);
};

}  // namespace qj
