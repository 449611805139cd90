// C++ enum types that cross the engine boundary as integers and are seen by scripts as
// class-scoped constants. The library specialises EnumTraits for each:
//
//   template <> struct gdx::EnumTraits<JobPriority> {
//     static constexpr std::string_view type_name = "JobPriority";  // in conversion errors
//     static constexpr std::string_view owner_class = "JobQueue";   // scripts: JobQueue.Priority
//     static constexpr std::string_view enum_name = "Priority";
//     static constexpr bool scripts_pass_in = true;                 // may be an argument or setter type
//     static constexpr std::array<Constant, 3> constants = {{{"LOW", "Low"}, ...}};
//   };
//
// Each constant has .name (the script constant) and .display (the editor hint name, may be empty)
// and, optionally, .value; without one the values are 0, 1, 2, ... in order.
// Everything here is pure computation: any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace gdx {

template <class E>
struct EnumTraits;

template <class E>
concept ScriptEnum = std::is_enum_v<E> && requires {
  EnumTraits<E>::type_name;
  EnumTraits<E>::owner_class;
  EnumTraits<E>::enum_name;
  EnumTraits<E>::scripts_pass_in;
  EnumTraits<E>::constants;
};

namespace detail {

template <class E, std::size_t I>
constexpr std::int64_t enum_value_at() {
  constexpr auto &constant = EnumTraits<E>::constants[I];
  if constexpr (requires { constant.value; }) {
    return static_cast<std::int64_t>(constant.value);
  } else {
    return static_cast<std::int64_t>(I);
  }
}

template <class E>
constexpr std::int64_t enum_value(std::size_t index) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    std::int64_t out = 0;
    (void)((index == I ? (out = enum_value_at<E, I>(), true) : false) || ...);
    return out;
  }
  (std::make_index_sequence<std::size(EnumTraits<E>::constants)>{});
}

}  // namespace detail

template <ScriptEnum E>
constexpr std::size_t enum_size() {
  return std::size(EnumTraits<E>::constants);
}

// The constant with that integer value, if any.
template <ScriptEnum E>
constexpr std::optional<E> enum_from_int(std::int64_t value) {
  for (std::size_t i = 0; i < enum_size<E>(); ++i)
    if (detail::enum_value<E>(i) == value) return static_cast<E>(value);
  return std::nullopt;
}

// "JobQueue.Priority": how scripts and the class reference name the enum.
template <ScriptEnum E>
std::string enum_script_name() {
  std::string out(EnumTraits<E>::owner_class);
  out += '.';
  out += EnumTraits<E>::enum_name;
  return out;
}

// The editor's enum hint: "Low:0,Normal:1,High:2"; empty when the enum has no display names.
template <ScriptEnum E>
std::string enum_hint_string() {
  std::string out;
  for (std::size_t i = 0; i < enum_size<E>(); ++i) {
    const std::string_view display = EnumTraits<E>::constants[i].display;
    if (display.empty()) return {};
    if (!out.empty()) out += ',';
    out += display;
    out += ':';
    out += std::to_string(detail::enum_value<E>(i));
  }
  return out;
}

// "invalid JobPriority variant"
template <ScriptEnum E>
std::string enum_conversion_error() {
  return "invalid " + std::string(EnumTraits<E>::type_name) + " variant";
}

// Registers one integer constant of an engine class, tagged with an enum name (not a bit field),
// and records it for the class reference when the class is one of the library's.
// Main thread, while the owning class is registered.
void register_enum_constant(std::string_view class_name, std::string_view enum_name,
                            std::string_view constant, std::int64_t value);

// Registers every constant of the enum on its owner class, in order.
template <ScriptEnum E>
void register_enum() {
  for (std::size_t i = 0; i < enum_size<E>(); ++i)
    register_enum_constant(EnumTraits<E>::owner_class, EnumTraits<E>::enum_name,
                           EnumTraits<E>::constants[i].name, detail::enum_value<E>(i));
}

}  // namespace gdx
