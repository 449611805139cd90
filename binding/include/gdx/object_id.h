// An engine instance id: names an object without keeping it alive; 0 names none. Plain value:
// any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace gdx {

struct ObjectId {
  std::uint64_t value = 0;

  constexpr ObjectId() = default;
  constexpr explicit ObjectId(std::uint64_t id) : value(id) {}
  constexpr bool is_valid() const { return value != 0; }
  constexpr explicit operator bool() const { return value != 0; }
  constexpr bool operator==(const ObjectId &) const = default;
  // As scripts see it (get_instance_id() is a signed int; RefCounted ids are negative).
  constexpr std::int64_t as_int() const { return static_cast<std::int64_t>(value); }
};

inline void format_append(std::string &out, const ObjectId &id) {
  out += std::to_string(id.value);
}

}  // namespace gdx

template <>
struct std::hash<gdx::ObjectId> {
  std::size_t operator()(const gdx::ObjectId &id) const noexcept {
    return std::hash<std::uint64_t>{}(id.value);
  }
};
