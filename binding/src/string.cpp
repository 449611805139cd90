// String and StringName through the engine's builtin pointers.
#include "gdx/string.h"

#include <cstring>
#include <utility>

#include "gdx/api.h"
#include "gdx/variant.h"

namespace gdx {
namespace {

// Moves swap the opaque storage: the engine's values are plain handles that may be relocated.
template <std::size_t N>
void swap_storage(unsigned char (&a)[N], unsigned char (&b)[N]) {
  unsigned char tmp[N];
  std::memcpy(tmp, a, N);
  std::memcpy(a, b, N);
  std::memcpy(b, tmp, N);
}

}  // namespace

// Empty values are made from empty text: the same value the default constructors give.
String::String() {
  api().string_new_with_utf8_chars_and_len2(storage_, "", 0);
}

String::String(std::string_view text) {
  api().string_new_with_utf8_chars_and_len2(storage_, text.data(), static_cast<qgd_int>(text.size()));
}

String::String(const StringName &name) {
  const qgd_const_type_ptr args[] = {name.raw()};
  api().string_from_name(storage_, args);
}

String::String(const String &other) {
  const qgd_const_type_ptr args[] = {other.raw()};
  api().string_copy(storage_, args);
}

String::String(String &&other) noexcept : String() {
  swap_storage(storage_, other.storage_);
}

String &String::operator=(const String &other) {
  if (this != &other) {
    String copy(other);
    swap_storage(storage_, copy.storage_);
  }
  return *this;
}

String &String::operator=(String &&other) noexcept {
  swap_storage(storage_, other.storage_);
  return *this;
}

String::~String() {
  api().string_destroy(storage_);
}

std::string String::utf8() const {
  const qgd_int size = api().string_to_utf8_chars(storage_, nullptr, 0);
  std::string out(static_cast<std::size_t>(size), '\0');
  if (size > 0) api().string_to_utf8_chars(storage_, out.data(), size);
  return out;
}

bool String::empty() const {
  return api().string_to_utf8_chars(storage_, nullptr, 0) == 0;
}

std::int64_t String::length() const {
  return Variant(*this).call(GDX_NAME("length")).to_int();
}

bool String::operator==(const String &other) const {
  qgd_bool equal = 0;
  api().string_equal(storage_, other.storage_, &equal);
  return equal != 0;
}

StringName::StringName() {
  api().string_name_new_with_utf8_chars_and_len(storage_, "", 0);
}

StringName::StringName(std::string_view text) {
  api().string_name_new_with_utf8_chars_and_len(storage_, text.data(), static_cast<qgd_int>(text.size()));
}

StringName::StringName(const String &text) {
  const qgd_const_type_ptr args[] = {text.raw()};
  api().name_from_string(storage_, args);
}

StringName::StringName(const StringName &other) {
  const qgd_const_type_ptr args[] = {other.raw()};
  api().name_copy(storage_, args);
}

StringName::StringName(StringName &&other) noexcept : StringName() {
  swap_storage(storage_, other.storage_);
}

StringName &StringName::operator=(const StringName &other) {
  if (this != &other) {
    StringName copy(other);
    swap_storage(storage_, copy.storage_);
  }
  return *this;
}

StringName &StringName::operator=(StringName &&other) noexcept {
  swap_storage(storage_, other.storage_);
  return *this;
}

StringName::~StringName() {
  api().name_destroy(storage_);
}

bool StringName::operator==(const StringName &other) const {
  qgd_bool equal = 0;
  api().name_equal(storage_, other.storage_, &equal);
  return equal != 0;
}

void format_append(std::string &out, const String &value) {
  out += value.utf8();
}
void format_append(std::string &out, const StringName &value) {
  out += value.utf8();
}

}  // namespace gdx
