// String and StringName through the engine's builtin pointers.
#include "gdx/string.h"

#include "gdx/api.h"
#include "gdx/variant.h"

namespace gdx {

// Empty values are made from empty text: the same value the default constructors give.
void String::make_empty(void *storage) {
  api().string_new_with_utf8_chars_and_len2(storage, "", 0);
}

String::String() {
  make_empty(storage_);
}

// The length is passed along, so the text needs no terminator and may be a slice of a larger
// buffer.
String::String(std::string_view text) {
  api().string_new_with_utf8_chars_and_len2(storage_, text.data(), static_cast<qgd_int>(text.size()));
}

String::String(const StringName &name) {
  // The engine's constructor pointer takes a list of argument pointers, so even a single argument
  // goes in an array.
  const qgd_const_type_ptr args[] = {name.raw()};
  api().string_from_name(storage_, args);
}

std::string String::utf8() const {
  // Called with no buffer, the engine only reports the size in bytes; the second call then fills a
  // buffer of exactly that size.
  const qgd_int size = api().string_to_utf8_chars(storage_, nullptr, 0);
  std::string out(static_cast<std::size_t>(size), '\0');
  if (size > 0) api().string_to_utf8_chars(storage_, out.data(), size);
  return out;
}

bool String::empty() const {
  return api().string_to_utf8_chars(storage_, nullptr, 0) == 0;
}

// Counts characters, not bytes: "é" has length 1 while utf8() returns 2 bytes. It builds a
// temporary Variant for the call, so empty() is the cheaper test for no text.
std::int64_t String::length() const {
  return Variant(*this).call(GDX_NAME("length")).to_int();
}

bool String::operator==(const String &other) const {
  qgd_bool equal = 0;
  api().string_equal(storage_, other.storage_, &equal);
  return equal != 0;
}

void StringName::make_empty(void *storage) {
  api().string_name_new_with_utf8_chars_and_len(storage, "", 0);
}

StringName::StringName() {
  make_empty(storage_);
}

StringName::StringName(std::string_view text) {
  api().string_name_new_with_utf8_chars_and_len(storage_, text.data(), static_cast<qgd_int>(text.size()));
}

StringName::StringName(const String &text) {
  const qgd_const_type_ptr args[] = {text.raw()};
  api().name_from_string(storage_, args);
}

bool StringName::operator==(const StringName &other) const {
  qgd_bool equal = 0;
  api().name_equal(storage_, other.storage_, &equal);
  return equal != 0;
}

// Compares against a cached empty name, so no new name is built on each call.
bool StringName::empty() const {
  return *this == GDX_NAME("");
}

// Appends after whatever out already holds, as UTF-8.
void format_append(std::string &out, const String &value) {
  out += value.utf8();
}
void format_append(std::string &out, const StringName &value) {
  out += value.utf8();
}

}  // namespace gdx
