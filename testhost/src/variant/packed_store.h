// Packed arrays (16 bytes: a reserved null word, then a copy-on-write store pointer, null while
// empty). Bytes, 32/64-bit ints, 32/64-bit floats and Strings are supported; the vector and
// colour kinds are not (the project never uses them).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "qjhost/host.h"
#include "variant/rep.h"

namespace qjhost::detail {

struct PackedStore {
  std::atomic<std::int64_t> refs{1};
  explicit PackedStore(Type t) : type(t) {}
  virtual ~PackedStore() = default;
  const Type type;
  virtual std::size_t size() const = 0;
  virtual Value get(std::size_t index) const = 0;
  virtual void set(std::size_t index, const Value &v) = 0;  // the value converted to the element type
  virtual void resize(std::size_t size) = 0;
  virtual void push_back(const Value &v) = 0;
  virtual PackedStore *clone() const = 0;
  virtual void *data() = 0;  // the first element
};

bool packed_type_supported(Type type);
PackedStore *new_packed_store(Type type);  // null for unsupported types

class PackedVal {
 public:
  PackedVal() = default;
  PackedVal(const PackedVal &other) noexcept;
  PackedVal &operator=(const PackedVal &other) noexcept;
  ~PackedVal();

  std::size_t size() const { return rep_.store ? rep_.store->size() : 0; }
  Value get(std::size_t index) const { return rep_.store->get(index); }
  const PackedStore *store() const { return rep_.store; }
  // The store for writing: made for this value alone first when it is shared or missing.
  PackedStore &writable(Type type);

  static PackedVal &at(void *storage) { return *static_cast<PackedVal *>(storage); }
  static const PackedVal &at(const void *storage) { return *static_cast<const PackedVal *>(storage); }

 private:
  PackedRep rep_{nullptr, nullptr};
};
static_assert(sizeof(PackedVal) == QGD_PACKED_ARRAY_SIZE);

}  // namespace qjhost::detail
