// The engine's Error values that the host returns.
#pragma once

#include <cstdint>

namespace qjhost::detail::err {

// The numbers are the engine's own global Error values, which scripts compare as plain integers,
// so they cannot be renumbered and gaps such as the one from 3 to 6 must stay. OK is 0, so a
// nonzero result means failure.
inline constexpr std::int64_t OK = 0;
inline constexpr std::int64_t FAILED = 1;
inline constexpr std::int64_t UNAVAILABLE = 2;
inline constexpr std::int64_t UNCONFIGURED = 3;
inline constexpr std::int64_t OUT_OF_MEMORY = 6;
inline constexpr std::int64_t CANT_CREATE = 20;
inline constexpr std::int64_t ALREADY_IN_USE = 22;
inline constexpr std::int64_t CANT_ACQUIRE_RESOURCE = 28;
inline constexpr std::int64_t INVALID_DATA = 30;
inline constexpr std::int64_t INVALID_PARAMETER = 31;
inline constexpr std::int64_t ALREADY_EXISTS = 32;
inline constexpr std::int64_t DOES_NOT_EXIST = 33;
inline constexpr std::int64_t METHOD_NOT_FOUND = 37;
inline constexpr std::int64_t BUSY = 44;

}  // namespace qjhost::detail::err
