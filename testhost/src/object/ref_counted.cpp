#include "object/ref_counted.h"

#include <thread>
#include <vector>

#include "classdb/class_info.h"

namespace qjhost::detail {

// A failed exchange reloads count, so the loop tests for zero again before each retry.
std::uint32_t RefCounted::raw_reference() {
  std::uint32_t count = refcount_.load(std::memory_order_acquire);
  while (count != 0) {
    if (refcount_.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel)) return count + 1;
  }
  return 0;
}

bool RefCounted::reference() {
  std::uint32_t count = raw_reference();
  if (count == 0) return false;
  if (count <= 2) run_callbacks(true);
  return true;
}

void RefCounted::finish_init_ref(std::uint32_t count) {
  if (count <= 2) run_callbacks(true);
  undo_first_increment();
}

// A new object has count 1 and refcount_init_ 1. The first init_ref() raises the count to 2, swaps
// refcount_init_ to 0 and drops the count back to 1. A later init_ref() goes from 1 to 2 and stays
// there, because the swap now fails.
void RefCounted::undo_first_increment() {
  // The first owner: the object was born with a count of 1, so undo this increment once.
  std::uint32_t first = 1;
  if (refcount_init_.compare_exchange_strong(first, 0, std::memory_order_acq_rel)) unreference();
}

namespace {
// The objects this thread is inside unreference() on, so that a deletion it causes itself
// does not wait for its own frames: a list through the frames on this thread's stack.
// A thread_local must be trivially destructible: MinGW's emulated TLS frees a thread's
// variables before it runs their destructors, so a destructor there frees whatever the freed
// block holds by then.
struct UnreferenceFrame;
thread_local const UnreferenceFrame *unreferencing = nullptr;

struct UnreferenceFrame {
  explicit UnreferenceFrame(const RefCounted *r) : object(r), outer(unreferencing) { unreferencing = this; }
  ~UnreferenceFrame() { unreferencing = outer; }
  UnreferenceFrame(const UnreferenceFrame &) = delete;
  UnreferenceFrame &operator=(const UnreferenceFrame &) = delete;

  const RefCounted *object;
  const UnreferenceFrame *outer;
};

int frames_on(const RefCounted *object) {
  int count = 0;
  for (const UnreferenceFrame *frame = unreferencing; frame != nullptr; frame = frame->outer)
    count += frame->object == object ? 1 : 0;
  return count;
}
}  // namespace

bool RefCounted::unreference() {
  UnreferenceFrame frame(this);
  unreferences_in_flight_.fetch_add(1, std::memory_order_acq_rel);
  std::uint32_t count = refcount_.load(std::memory_order_acquire);
  do {
    if (count == 0) {  // already released to 0: never delete twice
      unreferences_in_flight_.fetch_sub(1, std::memory_order_acq_rel);
      return false;
    }
  } while (!refcount_.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel));
  const std::uint32_t now = count - 1;
  bool die = now == 0;
  // Going from 2 to 1 runs the callbacks but cannot return true; going from 1 to 0 returns true
  // only if no binding objects.
  if (now <= 1) {
    bool can_die = run_callbacks(false);
    die = die && can_die;
  }
  unreferences_in_flight_.fetch_sub(1, std::memory_order_acq_rel);  // the last touch of the object
  return die;
}

void RefCounted::wait_for_unreferences() const {
  const int own = frames_on(this);
  while (unreferences_in_flight_.load(std::memory_order_acquire) > own) std::this_thread::yield();
}

bool RefCounted::init_ref() {
  if (!reference()) return false;
  undo_first_increment();
  return true;
}

bool RefCounted::run_callbacks(bool increment) {
  if (const ClassInfo *ext = extension_class()) {
    void *instance = extension_instance();
    if (increment && ext->info.reference_func) ext->info.reference_func(instance);
    if (!increment && ext->info.unreference_func) ext->info.unreference_func(instance);
  }
  std::vector<BindingSlot> slots;
  {
    std::lock_guard lock(mutex());
    // Copied so that the callbacks run without the object's mutex and may take it themselves.
    slots = bindings;
  }
  bool can_die = true;
  for (const BindingSlot &slot : slots) {
    if (slot.callbacks.reference_callback &&
        !slot.callbacks.reference_callback(slot.token, slot.binding, increment ? 1 : 0)) {
      // The loop goes on after a refusal, so the remaining bindings are still told about the
      // change.
      can_die = false;
    }
  }
  return can_die;
}

}  // namespace qjhost::detail
