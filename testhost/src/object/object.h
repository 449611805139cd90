// The engine's Object: instance id, class (native leaf and extension), script, instance
// bindings, signal table and the call lock. Every object is made by `new` on some thread and
// deleted through delete_object (object/delete.h), never by `delete` alone.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "callable/callable.h"
#include "qjhost/host.h"
#include "variant/names.h"

namespace qjhost::detail {

struct ClassInfo;

struct BindingSlot {
  void *token;
  void *binding;
  qgd_binding_callbacks callbacks;
};

struct Connection {
  CallableVal callable;
  std::uint32_t flags = 0;
  int reference_count = 0;  // REFERENCE_COUNTED connections: connects minus disconnects
};

// The connections of one signal name. Class signals lose their record with their last
// connection; user signals (and script signals once connected) keep an empty one.
struct SignalRecord {
  Name name;
  std::vector<Connection> connections;  // in connection order
  bool keep_when_empty = false;
};

// A connection from another object's signal to a callable aimed at this object, remembered so
// that freeing this object removes it from the source.
struct IncomingConnection {
  ObjectId source;
  Name signal;
  CallableVal callable;
};

// The extension's engine-virtual implementation of one name, looked up once per object.
struct VirtualSlot {
  bool looked_up = false;
  void *call_data = nullptr;               // from get_virtual_call_data_func
  qgd_class_call_virtual_fn fn = nullptr;  // from get_virtual_func
};

// Threads: any thread may use an object it knows to be alive; the per-object mutex guards the
// fields marked below and is a leaf lock, never held across a call out of the host.
class Object {
 public:
  explicit Object(const ClassInfo *native_class);
  virtual ~Object();
  Object(const Object &) = delete;
  Object &operator=(const Object &) = delete;

  ObjectId id() const { return id_; }
  bool is_ref_counted() const { return (id_ >> 63) != 0; }
  const ClassInfo *native_class() const { return native_class_; }
  const ClassInfo *extension_class() const { return extension_class_.load(std::memory_order_acquire); }
  void *extension_instance() const { return extension_instance_.load(std::memory_order_acquire); }
  void set_extension(const ClassInfo *cls, void *instance);
  const ClassInfo *class_info() const;  // the extension class when there is one, else the native one
  Name class_name() const;

  std::shared_ptr<const Script> script() const;
  Value script_object() const;
  // Replaces the script; returns the old script object for the caller to drop after unlocking.
  Value set_script(std::shared_ptr<const Script> script, Value script_object);

  // Sends a notification through the native classes: forward is Object first, reversed is the
  // leaf class first. The full chain (script, extension) is notify() in object/calls.h.
  virtual void native_notification(int what, bool reversed);

  // Tree nodes are owned by the engine, not by whoever made them.
  virtual bool is_node() const { return false; }
  // The text when neither script nor extension gives one: "<Class#id>" (id as a signed int).
  virtual std::string default_text() const;

  std::mutex &mutex() const { return mutex_; }

  // Guarded by mutex().
  std::vector<SignalRecord> signals;
  std::vector<IncomingConnection> incoming;
  std::vector<BindingSlot> bindings;
  std::unordered_map<Name, VirtualSlot, NameHash> virtuals;
  std::vector<Name> user_signals;

  // The engine's call lock: held while a call into the object or an emission from it runs.
  std::atomic<int> call_locks{0};
  std::atomic<int> emitting{0};
  std::atomic<bool> blocking_signals{false};
  std::atomic<bool> queued_for_deletion{false};  // queue_free() was called (nodes only)
  // Cleared by a PREDELETE handler that cancels the deletion (main thread of the deleter).
  bool predelete_ok = true;

 private:
  const ClassInfo *native_class_;
  std::atomic<const ClassInfo *> extension_class_{nullptr};
  std::atomic<void *> extension_instance_{nullptr};
  ObjectId id_ = 0;
  mutable std::mutex mutex_;
  std::shared_ptr<const Script> script_;  // guarded by mutex_
  Value script_object_;                   // guarded by mutex_
};

// Holds the call lock of an object for a scope; releases it by id, since the call may have
// deleted the object.
class CallLock {
 public:
  explicit CallLock(Object *object);
  ~CallLock();
  CallLock(const CallLock &) = delete;
  CallLock &operator=(const CallLock &) = delete;

 private:
  ObjectId id_;
};

}  // namespace qjhost::detail
