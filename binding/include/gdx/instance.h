// The C++ side of extension objects and their thread-safe storage.
//
// Every object of a library class owns one C++ instance (a class derived from Extension) in an
// InstanceCell. Other threads reach it by instance id through a process-wide registry, and use it
// under a bind: SharedBind (any number of threads at once) or ExclusiveBind (waits until no other
// thread holds the object). Script calls bind for their length: const methods share, the others
// take the object exclusively (unless registered unbound). A thread never waits on itself: an
// exclusive bind asked by a thread already inside a call on the object is refused with an
// engine error, and a shared bind it asks proceeds without locking again.
//
// Lock order: the registry mutex and each cell's mutex are leaves: never held together, never
// held while calling out of the binding.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

#include "gdx/detail/class_record.h"
#include "gdx/detail/class_slot.h"
#include "gdx/object.h"

namespace gdx {

// Base of every library class's C++ instance. Its constructor runs inside the engine's creation
// of the object, so self() is usable there; the destructor runs once the object is being
// deleted and must not call into it. Methods: any thread (the object's handle is a plain value).
class Extension {
 public:
  Extension();
  Extension(const Extension &) = delete;
  Extension &operator=(const Extension &) = delete;
  virtual ~Extension();

  Object self() const { return Object(owner_, id_); }
  ObjectId id() const { return id_; }

 private:
  qgd_object_ptr owner_ = nullptr;
  ObjectId id_;
};

namespace detail {

// One extension object's C++ instance, its identity and its bind state.
struct InstanceCell {
  InstanceCell(const ClassRecord *cls, qgd_object_ptr owner, ObjectId id) : cls(cls), owner(owner), id(id) {}

  const ClassRecord *const cls;
  const qgd_object_ptr owner;
  const ObjectId id;
  Extension *object = nullptr;    // owned; destroyed once freed and no bind holds it
  std::atomic<bool> gone{false};  // the engine is freeing or has freed the object

  // Bind state, under mutex.
  std::mutex mutex;
  std::condition_variable changed;
  std::uint32_t shared = 0;
  bool exclusive = false;
  std::uint32_t exclusive_waiting = 0;
  bool destroy_on_release = false;
  std::shared_ptr<InstanceCell> keep_alive;  // while destruction waits for this thread's own bind
};

// A held bind; releases on destruction. Not shared between threads (a thread's binds are its own).
class BindGuard {
 public:
  BindGuard() = default;
  BindGuard(BindGuard &&other) noexcept
      : cell_(std::exchange(other.cell_, nullptr)), keep_(std::move(other.keep_)) {}
  BindGuard &operator=(BindGuard &&other) noexcept;
  BindGuard(const BindGuard &) = delete;
  BindGuard &operator=(const BindGuard &) = delete;
  ~BindGuard() { release(); }

  // what names the call in the refusal message ("JobTrace.set_sink"); the class name when null.
  static BindGuard acquire(InstanceCell *cell, BindMode mode, std::string_view what);
  static BindGuard acquire(std::shared_ptr<InstanceCell> cell, BindMode mode, std::string_view what);
  bool held() const { return cell_ != nullptr; }
  void release();

 private:
  InstanceCell *cell_ = nullptr;
  std::shared_ptr<InstanceCell> keep_;
};

// Whether the calling thread holds a bind on the cell.
bool thread_holds(const InstanceCell *cell);

// Registry: any thread.
void registry_add(std::shared_ptr<InstanceCell> cell);
std::shared_ptr<InstanceCell> registry_find(ObjectId id);
std::shared_ptr<InstanceCell> registry_take(ObjectId id);
std::size_t registry_size();

// Creation and release of extension instances (the engine's create/free callbacks).
qgd_object_ptr create_instance(ClassRecord *cls, bool notify_postinitialize);
void free_instance(InstanceCell *cell);
// The cell behind an object of one of the library's classes, else null. Any thread.
InstanceCell *cell_of(qgd_object_ptr object);

}  // namespace detail

// A shared bind of a T: any number of threads may hold one at once. Empty when the object is
// gone. Held by one thread; move-only.
template <class T>
class SharedBind {
 public:
  SharedBind() = default;
  explicit operator bool() const { return guard_.held(); }
  const T *get() const { return instance_; }
  const T *operator->() const { return instance_; }
  const T &operator*() const { return *instance_; }
  void release() {
    instance_ = nullptr;
    guard_.release();
  }

 private:
  template <class>
  friend class Instance;
  SharedBind(detail::BindGuard guard, const T *instance) : guard_(std::move(guard)), instance_(instance) {}
  detail::BindGuard guard_;
  const T *instance_ = nullptr;
};

// An exclusive bind of a T: waits until no other thread holds it. Empty when the object is gone
// or the calling thread already holds it (refused with an engine error). Move-only.
template <class T>
class ExclusiveBind {
 public:
  ExclusiveBind() = default;
  explicit operator bool() const { return guard_.held(); }
  T *get() const { return instance_; }
  T *operator->() const { return instance_; }
  T &operator*() const { return *instance_; }
  void release() {
    instance_ = nullptr;
    guard_.release();
  }

 private:
  template <class>
  friend class Instance;
  ExclusiveBind(detail::BindGuard guard, T *instance) : guard_(std::move(guard)), instance_(instance) {}
  detail::BindGuard guard_;
  T *instance_ = nullptr;
};

// A handle to the storage of one instance of T, found by id. It keeps the storage (not the
// engine object) alive: once the engine frees the object, is_alive() is false and binds come
// back empty. Any thread; copies may be used on several threads at once.
template <class T>
class Instance {
 public:
  Instance() = default;
  explicit Instance(std::shared_ptr<detail::InstanceCell> cell) : cell_(std::move(cell)) {}

  explicit operator bool() const { return cell_ != nullptr; }
  bool is_alive() const { return cell_ != nullptr && !cell_->gone.load(std::memory_order_acquire); }
  ObjectId id() const { return cell_ ? cell_->id : ObjectId(); }
  // The engine object; safe to call through only while a bind is held.
  Object object() const { return cell_ ? Object(cell_->owner, cell_->id) : Object(); }

  SharedBind<T> share(std::string_view what = {}) const {
    if (!cell_) return {};
    detail::BindGuard guard = detail::BindGuard::acquire(cell_, detail::BindMode::shared, what);
    if (!guard.held()) return {};
    return SharedBind<T>(std::move(guard), static_cast<const T *>(cell_->object));
  }
  // A new reference to the object, taken while the caller's bind on it keeps it from being freed;
  // null without a bind, or when its count is already 0.
  Ref<T> ref(const SharedBind<T> &held) const {
    if (!held || !cell_) return {};
    return Ref<T>::from_bound(object(), static_cast<T *>(cell_->object));
  }
  ExclusiveBind<T> exclusive(std::string_view what = {}) const {
    if (!cell_) return {};
    detail::BindGuard guard = detail::BindGuard::acquire(cell_, detail::BindMode::exclusive, what);
    if (!guard.held()) return {};
    return ExclusiveBind<T>(std::move(guard), static_cast<T *>(cell_->object));
  }

 private:
  std::shared_ptr<detail::InstanceCell> cell_;
};

// The live instance of class T (or a class derived from it) with that id; an empty handle when
// there is none. Any thread; safe against the object being freed at the same time.
template <class T>
Instance<T> find(ObjectId id) {
  std::shared_ptr<detail::InstanceCell> cell = detail::registry_find(id);
  if (!cell || cell->gone.load(std::memory_order_acquire)) return {};
  const detail::ClassRecord *want = detail::ClassSlot<T>::record;
  if (want == nullptr || !cell->cls->is_a(want)) return {};
  return Instance<T>(std::move(cell));
}

// A new reference to the live instance of class T with that id; null when there is none or it is
// being deleted. The object's storage is held under a shared bind meanwhile, so that its deletion
// on another thread waits for the lookup. Any thread.
template <class T>
Ref<T> find_ref(ObjectId id) {
  const Instance<T> instance = find<T>(id);
  return instance.ref(instance.share());
}

}  // namespace gdx
