// The "{}" formatter's appenders.
#include "gdx/format.h"

#include <charconv>

namespace gdx::detail {

// Formats text by walking a pattern and letting each argument append itself through a function
// pointer paired with an untyped value pointer. The cast in an appender is unchecked, so the value
// must have exactly the type that appender reads.
void append_text(std::string &out, const void *value) {
  out += *static_cast<const std::string_view *>(value);
}

void append_signed(std::string &out, const void *value) {
  out += std::to_string(*static_cast<const long long *>(value));
}

void append_unsigned(std::string &out, const void *value) {
  out += std::to_string(*static_cast<const unsigned long long *>(value));
}

void append_double(std::string &out, const void *value) {
  const double v = *static_cast<const double *>(value);
  char buffer[64];
  // Shortest round-trip text, independent of the locale; 2.0 gives "2".
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), v);
  out.append(buffer, result.ptr);
}

void append_bool(std::string &out, const void *value) {
  out += *static_cast<const bool *>(value) ? "true" : "false";
}

void append_char(std::string &out, const void *value) {
  out += *static_cast<const char *>(value);
}

// With the one argument "A", the pattern "{}: {{x}}" gives "A: {x}". A lone brace is copied as it
// is, and surplus arguments are ignored.
void format_into(std::string &out, std::string_view pattern, const FormatArg *args, std::size_t count) {
  std::size_t next = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '{' && i + 1 < pattern.size() && pattern[i + 1] == '{') {
      out += '{';
      ++i;
    } else if (c == '}' && i + 1 < pattern.size() && pattern[i + 1] == '}') {
      out += '}';
      ++i;
    } else if (c == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}') {
      // With the arguments used up, the placeholder stays visible in the output.
      if (next < count) {
        args[next].append(out, args[next].value);
        ++next;
      } else {
        out += "{}";
      }
      ++i;
    } else {
      out += c;
    }
  }
}

}  // namespace gdx::detail
