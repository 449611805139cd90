// RefCounted counting as the engine does it: a new object has count 1 and a one-shot init
// counter; the first owner's init_ref() leaves the count at 1. reference() fails once the
// count is 0; unreference() returns true when the holder must delete. The script, extension
// and binding callbacks run when the new count is <= 2 after an increment or <= 1 after a
// decrement. Any thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "object/object.h"

namespace qjhost::detail {

class RefCounted : public Object {
 public:
  explicit RefCounted(const ClassInfo *native_class) : Object(native_class) {}

  bool init_ref();
  bool reference();
  bool unreference();  // never deletes
  // The deleter waits here until no other thread is still inside unreference() on this object:
  // their callbacks run after their decrement, so a concurrent last release must not free the
  // object under them.
  void wait_for_unreferences() const;
  std::int64_t reference_count() const { return refcount_.load(std::memory_order_acquire); }

  // The increment alone (unless the count is 0), for ObjectDB lookups under its lock; returns
  // the new count or 0. The caller then runs after_raw_reference outside the lock.
  std::uint32_t raw_reference();
  // The rest of init_ref() after a raw increment: the callbacks, and the first owner's undo.
  void finish_init_ref(std::uint32_t count);

 private:
  bool run_callbacks(bool increment);
  void undo_first_increment();  // false when a binding votes to keep the object

  std::atomic<std::uint32_t> refcount_{1};
  std::atomic<int> unreferences_in_flight_{0};
  std::atomic<std::uint32_t> refcount_init_{1};
};

inline RefCounted *as_ref_counted(Object *o) {
  return o && o->is_ref_counted() ? static_cast<RefCounted *>(o) : nullptr;
}

}  // namespace qjhost::detail
