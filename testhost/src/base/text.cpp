/*
 * Tests names against a fixed ASCII rule that ignores the locale: "_a1" passes, while "1a", "a-b"
 * and empty text fail.
 */
#include "base/text.h"

namespace qjhost::detail {

namespace {
bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
}  // namespace

bool is_identifier(std::string_view text) {
  if (text.empty() || !is_letter(text[0])) return false;
  for (char c : text) {
    if (!is_letter(c) && !is_digit(c)) return false;
  }
  return true;
}

}  // namespace qjhost::detail
