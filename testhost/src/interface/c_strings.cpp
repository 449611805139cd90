// "string_new_with_utf8_chars_and_len2", "string_to_utf8_chars",
// "string_name_new_with_utf8_chars_and_len".
#include <cstring>

#include "interface/proc_table.h"
#include "variant/names.h"
#include "variant/strings.h"

namespace qjhost::detail {

namespace {

// A negative size means the text is zero-terminated; otherwise exactly size bytes are taken. For
// "abc", size -1 gives three bytes and size 2 gives "ab". The view borrows the caller's memory, so
// it must be consumed before the callback returns.
std::string_view text_of(const char *contents, qgd_int size) {
  if (!contents) return {};
  return size < 0 ? std::string_view(contents) : std::string_view(contents, static_cast<std::size_t>(size));
}

qgd_int string_new(qgd_uninit_string_ptr dest, const char *contents, qgd_int size) {
  std::string clean;
  qgd_int bad = utf8_sanitize(text_of(contents, size), clean);
  // dest is raw storage, so the string is constructed in place; assigning would read an object
  // that does not exist yet.
  new (dest) Str(clean);
  return bad;
}

// Returns the full length even when less was copied: with 5 bytes of text and max_write 3, it
// writes 3 and returns 5. A null r_text thus just measures. No terminator is written.
qgd_int to_utf8(qgd_const_string_ptr self, char *r_text, qgd_int max_write) {
  std::string_view text = Str::at(self).view();
  if (r_text && max_write > 0) {
    std::memcpy(r_text, text.data(), std::min<std::size_t>(text.size(), static_cast<std::size_t>(max_write)));
  }
  return static_cast<qgd_int>(text.size());
}

void name_new(qgd_uninit_string_name_ptr dest, const char *contents, qgd_int size) {
  new (dest) Name(text_of(contents, size));
}

}  // namespace

void add_string_procs(std::vector<ProcEntry> &out) {
  out.insert(out.end(), {
                            {"string_new_with_utf8_chars_and_len2",
                             proc<qgd_string_new_with_utf8_chars_and_len2_fn>(&string_new)},
                            {"string_to_utf8_chars", proc<qgd_string_to_utf8_chars_fn>(&to_utf8)},
                            {"string_name_new_with_utf8_chars_and_len",
                             proc<qgd_string_name_new_with_utf8_chars_and_len_fn>(&name_new)},
                        });
}

}  // namespace qjhost::detail
