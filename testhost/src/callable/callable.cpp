/*
 * Implements the callable value as a small tagged pair: a non-null method entry means the other
 * half is an object id, otherwise it is a counted custom callable or null. Copies and destruction
 * adjust the count only for customs; an object id keeps nothing alive, so the object is looked up
 * again at each use. Calls, text, hashes and equality branch on the same tag.
 */
#include "callable/callable.h"

#include "object/calls.h"
#include "object/object.h"
#include "object/object_db.h"
#include "object/object_value.h"

namespace qjhost::detail {

std::uint32_t CallableCustom::hash() const {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(this) >> 4);
}

namespace {

void add_ref(const CallableRep &r) {
  if (r.method == nullptr && r.custom) r.custom->refs.fetch_add(1, std::memory_order_relaxed);
}

// fetch_sub returns the count before the decrement, so 1 marks the last reference. The
// acquire-release order makes other threads' earlier writes to the custom visible before it is
// deleted.
void drop_ref(const CallableRep &r) {
  if (r.method == nullptr && r.custom && r.custom->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
    delete r.custom;
}

}  // namespace

CallableVal::CallableVal(ObjectId object, Name method) : rep_{nullptr, {0}} {
  if (object == 0 || method.empty()) return;
  rep_.method = method.entry();
  rep_.object = object;
}

// Adds no reference: a new custom starts with refs at 1, and this value now owns that one.
CallableVal::CallableVal(CallableCustom *adopted) : rep_{nullptr, {0}} {
  rep_.custom = adopted;
}

CallableVal::CallableVal(const CallableVal &other) noexcept : rep_(other.rep_) {
  add_ref(rep_);
}

CallableVal::CallableVal(CallableVal &&other) noexcept : rep_(other.rep_) {
  other.rep_ = CallableRep{nullptr, {0}};
}

CallableVal &CallableVal::operator=(const CallableVal &other) noexcept {
  if (this != &other) {
    // The new reference is taken and stored before the old one is dropped, because other may live
    // inside the old custom, as a bound callable's base does, and die with it.
    add_ref(other.rep_);
    CallableRep old = rep_;
    rep_ = other.rep_;
    drop_ref(old);
  }
  return *this;
}

CallableVal &CallableVal::operator=(CallableVal &&other) noexcept {
  if (this != &other) {
    CallableRep old = rep_;
    rep_ = other.rep_;
    // Emptying the source hands its reference over; otherwise both destructors would drop the same
    // one.
    other.rep_ = CallableRep{nullptr, {0}};
    drop_ref(old);
  }
  return *this;
}

CallableVal::~CallableVal() {
  drop_ref(rep_);
}

ObjectId CallableVal::object_id() const {
  if (is_standard()) return rep_.object;
  if (is_custom()) return rep_.custom->object_id();
  return 0;
}

Object *CallableVal::object() const {
  ObjectId id = object_id();
  return id ? object_db::get(id) : nullptr;
}

bool CallableVal::is_valid() const {
  if (is_null()) return false;
  if (is_custom()) return rep_.custom->is_valid();
  Object *o = object();
  return o && object_has_method(o, method_name());
}

void CallableVal::call(const Value *const *args, std::int64_t argc, Value &ret, qgd_call_error &error) const {
  ret = Value();
  error = {QGD_CALL_OK, 0, 0};
  if (is_null()) {
    error = {QGD_CALL_ERROR_INSTANCE_IS_NULL, 0, 0};
    return;
  }
  if (is_custom()) {
    if (!rep_.custom->is_valid()) {
      error = {QGD_CALL_ERROR_INSTANCE_IS_NULL, 0, 0};
      return;
    }
    rep_.custom->call(args, argc, ret, error);
    return;
  }
  // Holds a RefCounted target for the length of the call, so that another thread's last
  // release cannot delete it under us.
  Value keep = object_db::get_value(rep_.object);
  Object *o = value_object(keep);
  if (!o) {
    error = {QGD_CALL_ERROR_INSTANCE_IS_NULL, 0, 0};
    return;
  }
  object_call(o, method_name(), args, argc, ret, error);
}

std::string CallableVal::text() const {
  if (is_custom()) return rep_.custom->text();
  if (is_null()) return "null::null";
  if (Object *o = object()) return class_with_script(o) + "::" + method_name().text();
  return "null::" + method_name().text();
}

std::uint32_t CallableVal::hash() const {
  if (is_custom()) return rep_.custom->hash();
  // Folds the high half into the low one so that the upper bits of the object id count too. A name
  // hash of 3 and object id 5 give 6 ^ 5 = 3.
  std::uint64_t h = (static_cast<std::uint64_t>(method_name().hash()) << 1) ^ rep_.object;
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

bool CallableVal::operator==(const CallableVal &other) const {
  if (is_null() || other.is_null()) return is_null() && other.is_null();
  if (is_standard() != other.is_standard()) return false;
  if (is_standard()) return rep_.method == other.rep_.method && rep_.object == other.rep_.object;
  return rep_.custom == other.rep_.custom || rep_.custom->equals(*other.rep_.custom);
}

const CallableVal &CallableVal::comparator() const {
  if (is_custom()) {
    // Unwraps nested binds down to the innermost base. The returned reference points into this
    // callable's custom, so it must not outlive it.
    if (const CallableVal *base = rep_.custom->bound_base()) return base->comparator();
  }
  return *this;
}

}  // namespace qjhost::detail
