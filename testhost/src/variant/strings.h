// The engine's String storage (8 bytes): a pointer to an immutable, shared text, null when
// empty. Copies share the text through an atomic count, so any thread may copy or drop one.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "qgd_interface.h"

namespace qjhost::detail {

struct StringData {
  std::atomic<std::int64_t> refs;
  std::string text;  // UTF-8
};

class Str {
 public:
  Str() = default;
  explicit Str(std::string_view text);
  Str(const Str &other) noexcept;
  Str(Str &&other) noexcept : data_(other.data_) { other.data_ = nullptr; }
  Str &operator=(const Str &other) noexcept;
  Str &operator=(Str &&other) noexcept;
  ~Str();

  std::string_view view() const { return data_ ? std::string_view(data_->text) : std::string_view(); }
  std::string text() const { return std::string(view()); }
  bool empty() const { return data_ == nullptr || data_->text.empty(); }
  std::int64_t length() const;  // in code points, as the engine counts
  bool operator==(const Str &other) const { return view() == other.view(); }

  // Shares a text that someone else holds (adds a reference).
  static Str retain(StringData *data);
  StringData *data() const { return data_; }

  // The storage of a String in a pointer call or a Variant is exactly one Str.
  static Str &at(void *storage) { return *static_cast<Str *>(storage); }
  static const Str &at(const void *storage) { return *static_cast<const Str *>(storage); }

 private:
  StringData *data_ = nullptr;
};
static_assert(sizeof(Str) == QGD_STRING_SIZE);

// UTF-8 helpers. utf8_sanitize copies the text, replacing each byte that is not part of a valid
// sequence with U+FFFD, and returns how many bytes were bad.
std::int64_t utf8_sanitize(std::string_view in, std::string &out);
std::int64_t utf8_length(std::string_view text);
std::uint32_t text_hash(std::string_view text);  // the hash a String and a StringName share

}  // namespace qjhost::detail
