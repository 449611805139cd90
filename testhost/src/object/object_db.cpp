/*
 * Maps instance ids to live objects through a table of reusable slots. add() hands out a slot
 * stamped with a fresh validator, remove() empties it for reuse, and get() and get_value() accept
 * an id only while slot and validator still match, so an id kept past its object's death reads as
 * null instead of reaching the slot's next tenant. One mutex guards the table; lookups report
 * errors and build Values after releasing it.
 */
#include "object/object_db.h"

#include <mutex>

#include "base/prints.h"
#include "object/object_value.h"
#include "object/ref_counted.h"

namespace qjhost::detail::object_db {

namespace {

constexpr std::uint64_t kSlotBits = 24;
constexpr std::uint64_t kSlotMask = (1ULL << kSlotBits) - 1;
constexpr std::uint64_t kValidatorMask = (1ULL << 39) - 1;
constexpr std::uint64_t kRefCountedBit = 1ULL << 63;

struct Slot {
  Object *object = nullptr;
  std::uint64_t validator = 0;
  bool ref_counted = false;
};

struct Table {
  std::mutex mutex;  // leaf lock
  std::vector<Slot> slots;
  std::vector<std::uint32_t> free_slots;
  std::uint64_t validator_counter = 0;
  std::size_t live = 0;
};

Table &table() {
  static Table *the_table = new Table();  // objects may outlive the Engine; so does their table
  return *the_table;
}

// The slot of an id under the table's lock, or null.
Slot *slot_of(Table &t, ObjectId id, bool &out_of_range) {
  out_of_range = false;
  if (id == 0) return nullptr;
  std::uint64_t index = id & kSlotMask;
  // The table never shrinks, so an index beyond it was never handed out; get() and get_value()
  // report that as an error, while a stale id is an ordinary miss.
  if (index >= t.slots.size()) {
    out_of_range = true;
    return nullptr;
  }
  Slot &s = t.slots[index];
  // Say slot 0 was used with validator 1 and then reused with validator 2: the old id 16777216
  // carries 1 and fails here.
  if (!s.object || s.validator != ((id >> kSlotBits) & kValidatorMask)) return nullptr;
  return &s;
}

}  // namespace

ObjectId add(Object *object, bool ref_counted) {
  Table &t = table();
  std::lock_guard lock(t.mutex);
  std::uint32_t index;
  if (!t.free_slots.empty()) {
    index = t.free_slots.back();
    t.free_slots.pop_back();
  } else {
    // Index 16777215 is the last that fits in 24 bits.
    if (t.slots.size() > kSlotMask) std::abort();  // the engine crashes here on purpose too
    index = static_cast<std::uint32_t>(t.slots.size());
    t.slots.emplace_back();
  }
  t.validator_counter = (t.validator_counter + 1) & kValidatorMask;
  // 0 is skipped on wraparound: in slot 0 it would give a plain object the id 0, which means no
  // object.
  if (t.validator_counter == 0) t.validator_counter = 1;
  Slot &s = t.slots[index];
  s.object = object;
  s.validator = t.validator_counter;
  s.ref_counted = ref_counted;
  ++t.live;
  // Slot 5 with validator 3 gives 5 + 3 * 16777216 = 50331653, plus bit 63 for a RefCounted
  // object.
  return index | (s.validator << kSlotBits) | (ref_counted ? kRefCountedBit : 0);
}

void remove(ObjectId id) {
  Table &t = table();
  std::lock_guard lock(t.mutex);
  bool out_of_range;
  Slot *s = slot_of(t, id, out_of_range);
  if (!s) return;
  *s = Slot{};
  t.free_slots.push_back(static_cast<std::uint32_t>(id & kSlotMask));
  --t.live;
}

Object *get(ObjectId id) {
  Table &t = table();
  bool out_of_range;
  Object *found = nullptr;
  {
    std::lock_guard lock(t.mutex);
    Slot *s = slot_of(t, id, out_of_range);
    if (s) found = s->object;
  }
  if (out_of_range) {
    QJH_ERROR("Condition \"slot >= slot_max\" is true. Returning: nullptr", "get_instance",
              "core/object/object.h");
  }
  return found;
}

Value get_value(ObjectId id) {
  Table &t = table();
  bool out_of_range;
  Object *found = nullptr;
  std::uint32_t count = 0;
  {
    std::lock_guard lock(t.mutex);
    Slot *s = slot_of(t, id, out_of_range);
    if (s) {
      found = s->object;
      // Deletion removes the object from this table before freeing it, so the increment here
      // cannot touch freed memory; a count already at 0 means it is being deleted.
      if (s->ref_counted) {
        count = static_cast<RefCounted *>(found)->raw_reference();
        if (count == 0) found = nullptr;
      }
    }
  }
  if (out_of_range) {
    QJH_ERROR("Condition \"slot >= slot_max\" is true. Returning: nullptr", "get_instance",
              "core/object/object.h");
  }
  if (!found) return Value();
  // The reference was already taken under the lock, so it is adopted; object_value() would take a
  // second one that nobody releases.
  if (count != 0) {
    auto *ref = static_cast<RefCounted *>(found);
    ref->finish_init_ref(count);  // a Variant's first owner, as init_ref()
    return adopt_object_value(ref);
  }
  return object_value(found);
}

std::size_t count() {
  Table &t = table();
  std::lock_guard lock(t.mutex);
  return t.live;
}

std::vector<ObjectId> ids() {
  Table &t = table();
  std::lock_guard lock(t.mutex);
  std::vector<ObjectId> out;
  for (std::size_t i = 0; i < t.slots.size(); ++i) {
    const Slot &s = t.slots[i];
    // Must compose the id exactly as add() does.
    if (s.object) out.push_back(i | (s.validator << kSlotBits) | (s.ref_counted ? kRefCountedBit : 0));
  }
  return out;
}

}  // namespace qjhost::detail::object_db
