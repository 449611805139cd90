// The shared store of a Dictionary and its 8-byte storage. Insertion-ordered; keys follow the
// engine's rule: hash_compare, except that a String and a StringName of the same text match.
// Pointers to values stay valid until their key is erased.
#pragma once

#include <atomic>
#include <list>
#include <unordered_map>
#include <utility>

#include "qjhost/host.h"

namespace qjhost::detail {

struct DictStore {
  using Entries = std::list<std::pair<Value, Value>>;
  std::atomic<std::int64_t> refs{1};
  Entries entries;
  std::unordered_multimap<std::uint32_t, Entries::iterator> index;  // key hash -> entry

  Value *find(const Value &key);
  Value &get_or_insert(const Value &key);
  bool erase(const Value &key);
  void clear();
};

class DictRef {
 public:
  DictRef();  // a new empty store
  DictRef(const DictRef &other) noexcept;
  DictRef &operator=(const DictRef &other) noexcept;
  ~DictRef();

  DictStore &store() const { return *store_; }
  DictStore *get() const { return store_; }
  std::size_t size() const { return store_->entries.size(); }
  DictRef duplicate(bool deep) const;

  static DictRef &at(void *storage) { return *static_cast<DictRef *>(storage); }
  static const DictRef &at(const void *storage) { return *static_cast<const DictRef *>(storage); }

 private:
  DictStore *store_;
};
static_assert(sizeof(DictRef) == QGD_DICTIONARY_SIZE);

}  // namespace qjhost::detail
