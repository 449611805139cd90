// 32-bit integers as the bytes of a storage buffer, and a simulated compute kernel that maps each
// integer of the storage buffer at set 0, binding 0: what the compute tests and the soak dispatch.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "qjhost/rendering.h"

namespace qj::testing {

inline std::vector<std::uint8_t> int_bytes(const std::vector<std::int32_t> &values) {
  std::vector<std::uint8_t> out(values.size() * 4);
  if (!values.empty()) std::memcpy(out.data(), values.data(), out.size());
  return out;
}

inline std::vector<std::int32_t> ints_of(const std::vector<std::uint8_t> &bytes) {
  std::vector<std::int32_t> out(bytes.size() / 4);
  if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 4);
  return out;
}

// Registers, under token, a kernel that replaces every integer v of that buffer by map(v).
inline void register_int_kernel(std::string token, std::int32_t (*map)(std::int32_t)) {
  qjhost::rendering::ComputeKernel kernel;
  kernel.sets = {{0, {{0, 8, 0, true}}}};
  kernel.run = [map](qjhost::rendering::KernelDispatch &d) {
    std::vector<std::uint8_t> *buffer = d.buffers[{0, 0}];
    if (buffer == nullptr) return;
    std::vector<std::int32_t> values = ints_of(*buffer);
    for (std::int32_t &v : values) v = map(v);
    *buffer = int_bytes(values);
  };
  qjhost::rendering::register_kernel(std::move(token), std::move(kernel));
}

}  // namespace qj::testing
