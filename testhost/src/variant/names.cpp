/*
 * Interns texts: a Name built from a text looks it up under the table's mutex and takes the
 * existing entry or adds one, so equal texts give equal pointers. The empty text keeps a null
 * entry and never reaches the table.
 */
#include "variant/names.h"

#include <mutex>
#include <unordered_map>

namespace qjhost::detail {

namespace {

struct NameTable {
  std::mutex mutex;                                                 // leaf lock
  std::unordered_map<std::string_view, const NameEntry *> entries;  // keys view the entries' text
};

NameTable &table() {
  static NameTable *the_table = new NameTable();  // never destroyed, see names.h
  return *the_table;
}

}  // namespace

Name::Name(std::string_view text) {
  if (text.empty()) return;
  NameTable &t = table();
  std::lock_guard lock(t.mutex);
  auto found = t.entries.find(text);
  if (found != t.entries.end()) {
    entry_ = found->second;
    return;
  }
  auto *entry = new NameEntry{std::string(text), text_hash(text), nullptr};
  entry->string = new StringData{{1}, entry->text};
  // The key views the entry's own copy, since the caller's text may end with the call.
  t.entries.emplace(std::string_view(entry->text), entry);
  entry_ = entry;
}

}  // namespace qjhost::detail
