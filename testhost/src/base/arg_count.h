// The engine's argument-count check for bound methods: more than the parameters is
// TOO_MANY_ARGUMENTS, fewer than the parameters without defaults is TOO_FEW_ARGUMENTS, both
// with expected = the number of parameters. Pure computation: any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qgd_interface.h"

namespace qjhost::detail {

// True when the count is acceptable; otherwise sets error and returns false.
inline bool argument_count_ok(std::int64_t argc, std::size_t parameters, std::size_t defaults,
                              qgd_call_error &error) {
  const auto count = static_cast<std::int64_t>(parameters);
  if (argc > count) {
    error = {QGD_CALL_ERROR_TOO_MANY_ARGUMENTS, 0, static_cast<int32_t>(count)};
    return false;
  }
  if (argc < count - static_cast<std::int64_t>(defaults)) {
    error = {QGD_CALL_ERROR_TOO_FEW_ARGUMENTS, 0, static_cast<int32_t>(count)};
    return false;
  }
  return true;
}

}  // namespace qjhost::detail
