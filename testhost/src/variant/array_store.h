// The shared store of an Array, and the Array's 8-byte storage (a pointer to the store).
// Copies share the store through an atomic count; the elements themselves are not locked, as
// in the engine: one array must not be changed by two threads at once.
#pragma once

#include <atomic>
#include <vector>

#include "qjhost/host.h"
#include "variant/names.h"

namespace qjhost::detail {

struct ArrayStore {
  std::atomic<std::int64_t> refs{1};
  std::vector<Value> items;
  Type typed = QGD_TYPE_NIL;  // element type of a typed array (NIL: untyped)
  Name class_name;            // for typed arrays of objects
  Value script;
  bool is_typed() const { return typed != QGD_TYPE_NIL; }
};

class ArrayRef {
 public:
  ArrayRef();  // a new empty store
  explicit ArrayRef(ArrayStore *adopted) : store_(adopted) {}
  ArrayRef(const ArrayRef &other) noexcept;
  ArrayRef &operator=(const ArrayRef &other) noexcept;
  ~ArrayRef();

  ArrayStore &store() const { return *store_; }
  ArrayStore *get() const { return store_; }
  std::size_t size() const { return store_->items.size(); }

  // Adds an element after the typed-array check; false (printed) when the check refuses it.
  bool push_back(Value element, const char *operation = "push_back");
  // A new store with the same elements and type; deep also copies nested containers.
  ArrayRef duplicate(bool deep) const;

  static ArrayRef &at(void *storage) { return *static_cast<ArrayRef *>(storage); }
  static const ArrayRef &at(const void *storage) { return *static_cast<const ArrayRef *>(storage); }

 private:
  ArrayStore *store_;
};
static_assert(sizeof(ArrayRef) == QGD_ARRAY_SIZE);

// The typed-array check the engine runs before storing an element: converts int to float,
// String and StringName to each other, accepts null for objects; otherwise prints the engine's
// message and returns false.
bool validate_element(const ArrayStore &store, Value &element, const char *operation);

// Makes an empty array typed; prints the engine's refusal when it has elements, more than one
// user, or a type already.
bool set_array_type(ArrayStore &store, Type type, Name class_name, const Value &script);

}  // namespace qjhost::detail
