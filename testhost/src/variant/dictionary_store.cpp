/*
 * Keeps a dictionary as a linked list of pairs in insertion order and a multimap from key hash to
 * list position. Lookups go through the hash, iteration through the list, so adding or removing a
 * pair must update both. DictRef is a counted handle: copies share one store, and the last handle
 * to go deletes it.
 */
#include "variant/dictionary_store.h"

#include "variant/array_store.h"
#include "variant/compare.h"
#include "variant/convert.h"
#include "variant/rep.h"

namespace qjhost::detail {

Value *DictStore::find(const Value &key) {
  auto [first, last] = index.equal_range(value_hash(key));
  for (auto it = first; it != last; ++it) {
    // Different keys can have equal hashes, so a candidate counts only when keys_match agrees.
    if (keys_match(it->second->first, key)) return &it->second->second;
  }
  return nullptr;
}

Value &DictStore::get_or_insert(const Value &key) {
  if (Value *found = find(key)) return *found;
  entries.emplace_back(key, Value());
  auto entry = std::prev(entries.end());
  index.emplace(value_hash(key), entry);
  return entry->second;
}

bool DictStore::erase(const Value &key) {
  auto [first, last] = index.equal_range(value_hash(key));
  for (auto it = first; it != last; ++it) {
    if (keys_match(it->second->first, key)) {
      // Release the pair only after the store no longer refers to it.
      Entries removed;
      // Splicing moves the list node without destroying it, so the iterator held by the index
      // stays valid until its own entry goes.
      removed.splice(removed.begin(), entries, it->second);
      index.erase(it);
      return true;
    }
  }
  return false;
}

void DictStore::clear() {
  Entries removed;
  // The pairs die at scope end, after the index is emptied, so code run by their release finds an
  // empty store.
  removed.swap(entries);
  index.clear();
}

DictRef::DictRef() : store_(new DictStore()) {}

DictRef::DictRef(const DictRef &other) noexcept : store_(other.store_) {
  store_->refs.fetch_add(1, std::memory_order_relaxed);
}

DictRef &DictRef::operator=(const DictRef &other) noexcept {
  if (store_ != other.store_) {
    DictRef old(*this);
    other.store_->refs.fetch_add(1, std::memory_order_relaxed);
    // The count cannot reach zero here; if this was the last handle, the destructor of old deletes
    // the store after store_ has changed.
    store_->refs.fetch_sub(1, std::memory_order_acq_rel);  // `old` still holds one
    store_ = other.store_;
  }
  return *this;
}

DictRef::~DictRef() {
  if (store_ && store_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete store_;
}

DictRef DictRef::duplicate(bool deep) const {
  DictRef copy;
  for (const auto &[key, value] : store_->entries) {
    Value v = value;
    if (deep && v.type() == QGD_TYPE_ARRAY) v = make_value(ArrayRef::at(&rep(v).u).duplicate(true));
    if (deep && v.type() == QGD_TYPE_DICTIONARY) v = make_value(DictRef::at(&rep(v).u).duplicate(true));
    // Without deep, nested arrays and dictionaries stay shared with the original.
    copy.store_->get_or_insert(key) = std::move(v);
  }
  return copy;
}

}  // namespace qjhost::detail
