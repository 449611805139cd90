// Engine values that are plain data at the C boundary: RID (a 64-bit id) and Vector3i.
// Plain values: any thread.
#pragma once

#include <cstdint>

#include "qgd_interface.h"

namespace gdx {

struct Rid {
  std::uint64_t id = 0;
  bool is_valid() const { return id != 0; }
  bool operator==(const Rid &) const = default;
};
static_assert(sizeof(Rid) == QGD_RID_SIZE);

struct Vector3i {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t z = 0;
  bool operator==(const Vector3i &) const = default;
};
static_assert(sizeof(Vector3i) == QGD_VECTOR3I_SIZE);

}  // namespace gdx
