// A small "{}" formatter (the compiler has no <format>): format("{} could not start ({})", a, b).
// "{{" and "}}" give literal braces; a "{}" without an argument stays as it is and extra arguments
// are ignored. Takes strings, string views, integers, doubles, bools, chars, and any type with a
// format_append(std::string &, const T &) found by argument lookup (String, StringName, Variant,
// ObjectId have one). Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace gdx {

namespace detail {

struct FormatArg {
  void (*append)(std::string &out, const void *value);
  const void *value;
};

void append_text(std::string &out, const void *value);      // value: const std::string_view *
void append_signed(std::string &out, const void *value);    // const long long *
void append_unsigned(std::string &out, const void *value);  // const unsigned long long *
void append_double(std::string &out, const void *value);
void append_bool(std::string &out, const void *value);
void append_char(std::string &out, const void *value);
void format_into(std::string &out, std::string_view pattern, const FormatArg *args, std::size_t count);

// Arguments are converted to one of a few stored kinds for the length of the format call.
template <class V>
struct FormatHolderValue {
  V value;
  void (*append)(std::string &out, const void *value);
  FormatArg arg() const { return {append, &value}; }
};

template <class T>
struct FormatHolder {
  const T &ref;
  FormatArg arg() const {
    return {[](std::string &out, const void *value) { format_append(out, *static_cast<const T *>(value)); },
            &ref};
  }
};

template <class T>
auto hold(const T &value) {
  using D = std::decay_t<T>;
  if constexpr (std::is_same_v<D, bool>) {
    return FormatHolderValue<bool>{value, &append_bool};
  } else if constexpr (std::is_same_v<D, char>) {
    return FormatHolderValue<char>{value, &append_char};
  } else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>) {
    return FormatHolderValue<long long>{static_cast<long long>(value), &append_signed};
  } else if constexpr (std::is_integral_v<D>) {
    return FormatHolderValue<unsigned long long>{static_cast<unsigned long long>(value), &append_unsigned};
  } else if constexpr (std::is_enum_v<D>) {
    return FormatHolderValue<long long>{static_cast<long long>(value), &append_signed};
  } else if constexpr (std::is_floating_point_v<D>) {
    return FormatHolderValue<double>{static_cast<double>(value), &append_double};
  } else if constexpr (std::is_convertible_v<const T &, std::string_view>) {
    return FormatHolderValue<std::string_view>{std::string_view(value), &append_text};
  } else {
    return FormatHolder<D>{value};
  }
}

}  // namespace detail

template <class... Args>
std::string format(std::string_view pattern, const Args &...args) {
  std::string out;
  out.reserve(pattern.size() + 16 * sizeof...(Args));
  if constexpr (sizeof...(Args) == 0) {
    detail::format_into(out, pattern, nullptr, 0);
  } else {
    auto holders = std::make_tuple(detail::hold(args)...);
    std::apply(
        [&](const auto &...held) {
          const detail::FormatArg list[] = {held.arg()...};
          detail::format_into(out, pattern, list, sizeof...(Args));
        },
        holders);
  }
  return out;
}

}  // namespace gdx
