// Instance storage: the id registry, binds with per-thread records, and the destruction rule
// (the C++ instance goes only when no bind holds it).
#include "gdx/instance.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "gdx/detail/thread_stack.h"
#include "gdx/format.h"
#include "gdx/print.h"

namespace gdx {
namespace detail {
namespace {

// Registry of live instances by id. g_registry_mutex is a leaf lock (see gdx/instance.h).
std::mutex g_registry_mutex;
std::unordered_map<ObjectId, std::shared_ptr<InstanceCell>> g_registry;

// The binds the calling thread holds, innermost last. Usually one or two entries.
struct Hold {
  InstanceCell *cell;
  std::uint32_t depth;
  bool exclusive;
};
static_assert(std::is_trivially_destructible_v<ThreadStack<Hold, 16>>);
thread_local ThreadStack<Hold, 16> t_holds;

Hold *find_hold(const InstanceCell *cell) {
  for (Hold &hold : t_holds)
    if (hold.cell == cell) return &hold;
  return nullptr;
}

std::string refusal_subject(const InstanceCell *cell, std::string_view what) {
  if (!what.empty()) return std::string(what);
  return cell->cls != nullptr ? cell->cls->name : std::string("Object");
}

// Takes the cell's bind for this thread. Returns false when the object is gone or the bind is
// refused (reported).
bool lock_cell(InstanceCell *cell, BindMode mode, std::string_view what) {
  if (mode == BindMode::none) return true;
  if (Hold *hold = find_hold(cell)) {
    if (mode == BindMode::exclusive) {
      print_error(format("{}: refused, this thread is already inside a call on this object.",
                         refusal_subject(cell, what)),
                  __FUNCTION__, __FILE__, __LINE__);
      return false;
    }
    ++hold->depth;  // a read inside this thread's own call: no second lock
    return true;
  }
  std::unique_lock lock(cell->mutex);
  if (mode == BindMode::shared) {
    // Waiting writers go first, so that a stream of readers cannot starve them.
    cell->changed.wait(lock, [&] {
      return cell->gone.load(std::memory_order_relaxed) || (!cell->exclusive && cell->exclusive_waiting == 0);
    });
    if (cell->gone.load(std::memory_order_relaxed)) return false;
    ++cell->shared;
  } else {
    ++cell->exclusive_waiting;
    cell->changed.wait(lock, [&] {
      return cell->gone.load(std::memory_order_relaxed) || (!cell->exclusive && cell->shared == 0);
    });
    --cell->exclusive_waiting;
    if (cell->gone.load(std::memory_order_relaxed)) {
      cell->changed.notify_all();
      return false;
    }
    cell->exclusive = true;
  }
  lock.unlock();
  t_holds.push(Hold{cell, 1, mode == BindMode::exclusive});
  return true;
}

void unlock_cell(InstanceCell *cell) {
  Hold *hold = find_hold(cell);
  if (hold == nullptr) return;
  if (--hold->depth > 0) return;
  const bool exclusive = hold->exclusive;
  t_holds.erase(hold);

  Extension *doomed = nullptr;
  std::shared_ptr<InstanceCell> keep;
  {
    std::lock_guard lock(cell->mutex);
    if (exclusive) {
      cell->exclusive = false;
    } else {
      --cell->shared;
    }
    if (cell->shared == 0 && !cell->exclusive && cell->destroy_on_release) {
      cell->destroy_on_release = false;
      doomed = std::exchange(cell->object, nullptr);
      keep = std::move(cell->keep_alive);
    }
    cell->changed.notify_all();
  }
  // Outside every lock: the destructor releases values that may reach other objects.
  if (doomed != nullptr) {
    delete doomed;
    cell->cls->live.fetch_sub(1, std::memory_order_relaxed);
  }
  // keep may hold the last reference to the cell: nothing touches it after this.
}

}  // namespace

BindGuard &BindGuard::operator=(BindGuard &&other) noexcept {
  if (this != &other) {
    release();
    cell_ = std::exchange(other.cell_, nullptr);
    keep_ = std::move(other.keep_);
  }
  return *this;
}

BindGuard BindGuard::acquire(InstanceCell *cell, BindMode mode, std::string_view what) {
  BindGuard guard;
  if (cell == nullptr || mode == BindMode::none) return guard;
  if (lock_cell(cell, mode, what)) guard.cell_ = cell;
  return guard;
}

BindGuard BindGuard::acquire(std::shared_ptr<InstanceCell> cell, BindMode mode, std::string_view what) {
  BindGuard guard = acquire(cell.get(), mode, what);
  if (guard.held()) guard.keep_ = std::move(cell);
  return guard;
}

void BindGuard::release() {
  if (cell_ == nullptr) return;
  InstanceCell *cell = std::exchange(cell_, nullptr);
  std::shared_ptr<InstanceCell> keep = std::move(keep_);
  unlock_cell(cell);
}

bool thread_holds(const InstanceCell *cell) {
  return find_hold(cell) != nullptr;
}

void registry_add(std::shared_ptr<InstanceCell> cell) {
  std::shared_ptr<InstanceCell> replaced;
  {
    std::lock_guard lock(g_registry_mutex);
    auto &slot = g_registry[cell->id];
    replaced = std::exchange(slot, std::move(cell));
  }
}

std::shared_ptr<InstanceCell> registry_find(ObjectId id) {
  std::lock_guard lock(g_registry_mutex);
  auto it = g_registry.find(id);
  return it == g_registry.end() ? nullptr : it->second;
}

std::shared_ptr<InstanceCell> registry_take(ObjectId id) {
  std::shared_ptr<InstanceCell> out;
  std::lock_guard lock(g_registry_mutex);
  auto it = g_registry.find(id);
  if (it != g_registry.end()) {
    out = std::move(it->second);
    g_registry.erase(it);
  }
  return out;
}

std::size_t registry_size() {
  std::lock_guard lock(g_registry_mutex);
  return g_registry.size();
}

void free_instance(InstanceCell *cell) {
  if (cell == nullptr) return;
  // First out of the registry, so that no new lookup finds it.
  std::shared_ptr<InstanceCell> owned = registry_take(cell->id);
  Extension *doomed = nullptr;
  {
    std::unique_lock lock(cell->mutex);
    cell->gone.store(true, std::memory_order_release);
    cell->changed.notify_all();
    if (thread_holds(cell)) {
      // This thread is inside a call on the object: the last release destroys the instance.
      cell->destroy_on_release = true;
      cell->keep_alive = std::move(owned);
      return;
    }
    // Calls running on other threads finish first; new binds are refused (the cell is gone).
    cell->changed.wait(lock, [&] { return cell->shared == 0 && !cell->exclusive; });
    doomed = std::exchange(cell->object, nullptr);
  }
  if (doomed != nullptr) {
    delete doomed;
    cell->cls->live.fetch_sub(1, std::memory_order_relaxed);
  }
}

}  // namespace detail
}  // namespace gdx
