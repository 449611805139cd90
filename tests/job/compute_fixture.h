// What the lane and compute tests build on: a device-mode engine, a kernel that doubles the
// 32-bit integers of the storage buffer at set 0, binding 0, shader files for registered kernels,
// and a compute job whose script provides that shader, one storage buffer and reads it back.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/int_kernel.h"
#include "job/job_fixture.h"

namespace qj::job_test {

inline constexpr const char *kDoubleKernel = "double the buffer";
inline constexpr const char *kNoSetsKernel = "binds nothing";
inline constexpr const char *kImageKernel = "reads an image at set 0, binding 0";
inline constexpr const char *kTwoBuffersKernel = "storage buffers at bindings 0 and 1";
inline constexpr std::int64_t kRenderKind = 1;
inline constexpr std::int64_t kComputeKind = 2;

using testing::int_bytes;
using testing::ints_of;

// What a compute job's script was given and made, shared with the test. Any thread.
struct ComputeScriptState {
  std::mutex mutex;
  Value shader;  // the RDShaderFile _provide_shader returns (nil: none)
  std::vector<std::int32_t> input{1, 2, 3, 4};
  Value uniform;                                // the storage-buffer uniform made by the last setup
  std::function<Value(const Call &)> uniforms;  // replaces the default _provide_uniforms when set
  int setups = 0;
  std::map<std::string, std::size_t, std::less<>> arg_counts;  // the script's declared counts
  std::map<std::string, std::function<Value(const Call &)>, std::less<>> extra;  // more script methods
};

class ComputeTest : public JobTest {
 protected:
  ComputeTest();
  // An RDShaderFile holding the kernel's bytes as its compute stage, with the path when given.
  Value shader_file(const char *kernel = kDoubleKernel, const std::string &path = "");
  // A compute job: the script's hooks read and write the state.
  Value compute_job(std::string_view id, const std::shared_ptr<ComputeScriptState> &state,
                    const Value &context = Value());
  // The calls made on local devices (not the main one), method names in order.
  std::vector<std::string> lane_calls();
};

}  // namespace qj::job_test
