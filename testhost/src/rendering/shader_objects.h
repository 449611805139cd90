// RDShaderSPIRV (the bytecode and compile error of each shader stage) and RDShaderFile (SPIR-V
// by version name), both Resources. Any thread; each object's fields have a leaf mutex.
#pragma once

#include <array>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "object/resource.h"

namespace qjhost::detail {

inline constexpr int kStageCount =
    5;  // VERTEX, FRAGMENT, TESSELATION_CONTROL, TESSELATION_EVALUATION, COMPUTE
inline constexpr int kStageCompute = 4;

struct ShaderStages {
  std::array<std::vector<std::uint8_t>, kStageCount> bytecode;
  std::array<std::string, kStageCount> errors;
};

class ShaderSpirvObject final : public ResourceObject {
 public:
  ShaderSpirvObject();
  ShaderStages stages() const;
  void set_bytecode(int stage, std::vector<std::uint8_t> bytes);
  void set_error(int stage, std::string error);

 private:
  mutable std::mutex mutex_;
  ShaderStages stages_;
};

class ShaderFileObject final : public ResourceObject {
 public:
  ShaderFileObject();

  mutable std::mutex mutex;
  std::map<std::string, Value> versions;  // version name -> RDShaderSPIRV (a strong reference)
  std::string base_error;
};

void define_shader_classes();

}  // namespace qjhost::detail
