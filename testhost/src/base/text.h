// Small text helpers for the host's messages (g++ 12 has no <format>).
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

namespace qjhost::detail {

inline void append_text(std::string &out, std::string_view s) {
  out.append(s);
}
inline void append_text(std::string &out, const char *s) {
  out.append(s ? s : "");
}
inline void append_text(std::string &out, const std::string &s) {
  out.append(s);
}
inline void append_text(std::string &out, char c) {
  out.push_back(c);
}
inline void append_text(std::string &out, bool b) {
  out.append(b ? "true" : "false");
}
template <std::integral T>
requires(!std::same_as<T, char> && !std::same_as<T, bool>) void append_text(std::string &out, T v) {
  out.append(std::to_string(v));
}

// Concatenates texts and integers: cat("slot ", 3, " of ", name).
template <typename... A>
std::string cat(const A &...parts) {
  std::string out;
  (append_text(out, parts), ...);
  return out;
}

// True for a name that could be a script identifier: a letter or '_', then letters, digits, '_'.
bool is_identifier(std::string_view text);

}  // namespace qjhost::detail
