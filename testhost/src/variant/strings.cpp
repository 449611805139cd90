/*
 * Implements the shared text behind Str, and the UTF-8 and hash helpers. A Str with data owns one
 * count: copying adds one, moving hands it over, and dropping the last deletes the data. Empty
 * text is a null pointer, so add_ref and drop_ref must accept null.
 */
#include "variant/strings.h"

namespace qjhost::detail {

namespace {

StringData *new_data(std::string_view text) {
  if (text.empty()) return nullptr;
  // The count of 1 belongs to the Str being built.
  return new StringData{{1}, std::string(text)};
}

void add_ref(StringData *data) {
  if (data) data->refs.fetch_add(1, std::memory_order_relaxed);
}

void drop_ref(StringData *data) {
  if (data && data->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete data;
}

}  // namespace

Str::Str(std::string_view text) : data_(new_data(text)) {}

Str::Str(const Str &other) noexcept : data_(other.data_) {
  add_ref(data_);
}

Str &Str::operator=(const Str &other) noexcept {
  if (this != &other) {
    add_ref(other.data_);
    StringData *old = data_;
    data_ = other.data_;
    drop_ref(old);
  }
  return *this;
}

Str &Str::operator=(Str &&other) noexcept {
  if (this != &other) {
    StringData *old = data_;
    data_ = other.data_;
    // The count moves with the pointer; leaving it in the source would make both destructors drop
    // it.
    other.data_ = nullptr;
    drop_ref(old);
  }
  return *this;
}

Str::~Str() {
  drop_ref(data_);
}

Str Str::retain(StringData *data) {
  Str s;
  add_ref(data);
  s.data_ = data;
  return s;
}

std::int64_t Str::length() const {
  // Walks the whole text on each call, as the count is not stored.
  return utf8_length(view());
}

namespace {

// Length of the valid UTF-8 sequence starting at text[i], or 0 when it is not valid.
std::size_t sequence_length(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char c = byte(i);
  std::size_t n = 0;
  std::uint32_t cp = 0;
  if (c < 0x80) return 1;
  if ((c & 0xE0) == 0xC0) {
    n = 2;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid; this check also keeps the reads below in
  // range.
  if (i + n > text.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: C3 A9 starts with 3 and gives 3 * 64 + 41 = 233, which
    // is U+00E9.
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are invalid.
  if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000)) return 0;
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return 0;
  return n;
}

}  // namespace

std::int64_t utf8_sanitize(std::string_view in, std::string &out) {
  out.clear();
  out.reserve(in.size());
  std::int64_t bad = 0;
  std::size_t i = 0;
  while (i < in.size()) {
    std::size_t n = sequence_length(in, i);
    if (n == 0) {
      // The replacement takes three bytes, so the output can grow past the reserved size.
      out.append("\xEF\xBF\xBD");
      ++bad;
      // Only one byte is skipped, and the next is judged afresh: a text ending in the cut-off pair
      // E2 82 gives two replacements.
      ++i;
    } else {
      out.append(in.substr(i, n));
      i += n;
    }
  }
  return bad;
}

std::int64_t utf8_length(std::string_view text) {
  std::int64_t count = 0;
  for (unsigned char c : text) {
    // Counts the bytes that start a character, which equals the code points only for valid UTF-8.
    if ((c & 0xC0) != 0x80) ++count;
  }
  return count;
}

std::uint32_t text_hash(std::string_view text) {
  std::uint32_t hash = 5381;
  // Wraps modulo 2^32. The empty text gives 5381, and "a" gives 5381 * 33 + 97 = 177670.
  for (unsigned char c : text) hash = hash * 33 + c;
  return hash;
}

}  // namespace qjhost::detail
