/*
 * Holds the state that calls into an object depend on: construction registers the object and
 * obtains its id, the extension class and instance are read through atomics, and the script and
 * its object are copied out under the mutex so that callers use their copies after unlocking.
 */
#include "object/object.h"

#include "base/text.h"
#include "classdb/class_info.h"
#include "object/object_db.h"

namespace qjhost::detail {

Object::Object(const ClassInfo *native_class) : native_class_(native_class) {
  id_ = object_db::add(this, native_class->ref_counted);
}

Object::~Object() = default;

void Object::set_extension(const ClassInfo *cls, void *instance) {
  // Instance before class: a thread that sees the new class through its acquire load also sees the
  // instance that belongs to it.
  extension_instance_.store(instance, std::memory_order_release);
  extension_class_.store(cls, std::memory_order_release);
}

const ClassInfo *Object::class_info() const {
  const ClassInfo *ext = extension_class();
  return ext ? ext : native_class_;
}

Name Object::class_name() const {
  return class_info()->name;
}

std::shared_ptr<const Script> Object::script() const {
  std::lock_guard lock(mutex_);
  return script_;
}

Value Object::script_object() const {
  std::lock_guard lock(mutex_);
  return script_object_;
}

Value Object::set_script(std::shared_ptr<const Script> script, Value script_object) {
  std::lock_guard lock(mutex_);
  script_ = std::move(script);
  std::swap(script_object_, script_object);
  return script_object;
}

void Object::native_notification(int /*what*/, bool /*reversed*/) {}

std::string Object::default_text() const {
  // Bit 63 marks RefCounted ids, so those print as negative numbers.
  return cat("<", class_name().view(), "#", static_cast<std::int64_t>(id_), ">");
}

CallLock::CallLock(Object *object) : id_(object->id()) {
  object->call_locks.fetch_add(1, std::memory_order_acq_rel);
}

CallLock::~CallLock() {
  if (Object *o = object_db::get(id_)) o->call_locks.fetch_sub(1, std::memory_order_acq_rel);
}

}  // namespace qjhost::detail
