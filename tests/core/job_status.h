// A job's status as tests compare it: by name, and printed by name when an expectation fails.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>

#include "enums/values.h"
#include "qjhost/host.h"

namespace qj {

// "COMPLETED", ...; a value outside the enum as "JobStatus(7)".
inline std::string status_name(JobStatus status) {
  const auto index = static_cast<std::size_t>(status);
  const auto &names = EnumInfo<JobStatus>::constants;
  if (index < names.size()) return std::string(names[index].name);
  return "JobStatus(" + std::to_string(index) + ")";
}

inline std::ostream &operator<<(std::ostream &out, JobStatus status) {
  return out << status_name(status);
}

namespace testing {

// The job's status property, read by name as a script reads it. Main thread.
inline JobStatus status_of(qjhost::Engine &engine, const qjhost::Value &job) {
  return static_cast<JobStatus>(engine.get(job, "status").as_int());
}

}  // namespace testing
}  // namespace qj
