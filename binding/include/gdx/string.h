// The engine's String and StringName, as opaque 8-byte values made and released through the
// engine. Copies of one value may be made and released on any thread at once.
#pragma once

#include <string>
#include <string_view>

#include "gdx/detail/opaque_value.h"
#include "qgd_interface.h"

namespace gdx {

class StringName;

namespace detail {
struct Uninit;
}

class String : public detail::OpaqueValue<String, QGD_STRING_SIZE, &Api::string_copy, &Api::string_destroy> {
 public:
  String();
  String(std::string_view text);  // UTF-8
  String(const char *text) : String(std::string_view(text)) {}
  String(const std::string &text) : String(std::string_view(text)) {}
  explicit String(const StringName &name);

  std::string utf8() const;
  std::int64_t length() const;  // in characters, as the engine counts them
  bool empty() const;
  bool operator==(const String &other) const;
  bool operator!=(const String &other) const { return !(*this == other); }

  // A String the engine constructed in raw storage (for pointer-call arguments).
  static const String &from_raw(const void *raw) { return *static_cast<const String *>(raw); }
  static String &from_raw(void *raw) { return *static_cast<String *>(raw); }
  explicit String(const detail::Uninit &) {}  // storage the engine fills next

 private:
  friend OpaqueValue;
  static void make_empty(void *storage);
};

class StringName
    : public detail::OpaqueValue<StringName, QGD_STRING_NAME_SIZE, &Api::name_copy, &Api::name_destroy> {
 public:
  StringName();
  // Implicit so that call sites may pass text; fixed names on hot paths use GDX_NAME instead.
  StringName(std::string_view text);
  StringName(const char *text) : StringName(std::string_view(text)) {}
  StringName(const std::string &text) : StringName(std::string_view(text)) {}
  explicit StringName(const String &text);

  String to_string() const { return String(*this); }
  std::string utf8() const { return to_string().utf8(); }
  bool operator==(const StringName &other) const;
  bool operator!=(const StringName &other) const { return !(*this == other); }
  bool empty() const;  // the empty name, compared without building a String

  static const StringName &from_raw(const void *raw) { return *static_cast<const StringName *>(raw); }
  explicit StringName(const detail::Uninit &) {}  // storage the engine fills next

 private:
  friend OpaqueValue;
  static void make_empty(void *storage);
};

void format_append(std::string &out, const String &value);
void format_append(std::string &out, const StringName &value);

}  // namespace gdx

#include "gdx/detail/name_cache.h"
