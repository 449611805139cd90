// The RenderingDevice helper classes a compute path builds its calls from: RDUniform (a uniform's
// type, binding and ids), RDTextureFormat, RDTextureView and RDSamplerState (plain property
// records with the engine's defaults). All RefCounted; any thread, each object's fields under a
// leaf mutex.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "object/ref_counted.h"

namespace qjhost::detail {

class UniformObject final : public RefCounted {
 public:
  UniformObject();
  std::int64_t uniform_type() const;
  std::int64_t binding() const;
  // The ids as the engine counts them: a first null id added to an empty uniform is no id.
  std::vector<std::uint64_t> ids() const;

  mutable std::mutex mutex;
  std::int64_t type_ = 3;
  std::int64_t binding_ = 0;
  std::uint64_t first_ = 0;          // the one id of a uniform with at most one
  std::vector<std::uint64_t> more_;  // every id, once a second was added
};

// A record of int, float and bool properties, read and written by index.
class FieldsObject final : public RefCounted {
 public:
  FieldsObject(const ClassInfo *cls, std::vector<Value> defaults);
  Value field(std::size_t index) const;
  void set_field(std::size_t index, const Value &value);

 private:
  mutable std::mutex mutex_;
  std::vector<Value> fields_;
};

// Field indexes of the records, in their property order.
namespace texture_format {
enum : std::size_t {
  kFormat,
  kWidth,
  kHeight,
  kDepth,
  kArrayLayers,
  kMipmaps,
  kTextureType,
  kSamples,
  kUsageBits
};
}

void define_rd_helper_classes();

}  // namespace qjhost::detail
