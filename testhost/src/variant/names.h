// StringName (8 bytes): a pointer to one interned entry per text, null for the empty name.
// Equality compares pointers. Entries live for the whole process (extensions may drop names
// from static destructors after the Engine is gone), so copying a Name is copying a pointer.
#pragma once

#include <cstdint>
#include <string_view>

#include "variant/strings.h"

namespace qjhost::detail {

struct NameEntry {
  std::string text;
  std::uint32_t hash;
  StringData *string;  // the same text as a String, held for the process, for cheap conversion
};

class Name {
 public:
  constexpr Name() = default;
  explicit Name(std::string_view text);  // interns; any thread (the table's mutex is a leaf)

  std::string_view view() const { return entry_ ? std::string_view(entry_->text) : std::string_view(); }
  std::string text() const { return std::string(view()); }
  bool empty() const { return entry_ == nullptr; }
  std::uint32_t hash() const { return entry_ ? entry_->hash : text_hash({}); }
  Str to_str() const { return entry_ ? Str::retain(entry_->string) : Str(); }
  const NameEntry *entry() const { return entry_; }
  static Name from_entry(const NameEntry *entry) {
    Name n;
    n.entry_ = entry;
    return n;
  }

  bool operator==(const Name &other) const = default;
  bool operator<(const Name &other) const { return entry_ < other.entry_; }  // as the engine: by address

  static Name &at(void *storage) { return *static_cast<Name *>(storage); }
  static const Name &at(const void *storage) { return *static_cast<const Name *>(storage); }

 private:
  const NameEntry *entry_ = nullptr;
};
static_assert(sizeof(Name) == QGD_STRING_NAME_SIZE);

struct NameHash {
  std::size_t operator()(const Name &n) const { return std::hash<const void *>()(n.entry()); }
};

}  // namespace qjhost::detail

// A name interned once per call site: QJH_NAME("free").
#define QJH_NAME(literal)                                     \
  ([]() -> ::qjhost::detail::Name {                           \
    static const ::qjhost::detail::Name cached_name{literal}; \
    return cached_name;                                       \
  }())
