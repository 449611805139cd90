// Callable (16 bytes): a method callable (object id + method name) or a custom one (a shared,
// atomically counted CallableCustom). A custom callable is deleted on whichever thread drops
// its last copy; its destructor runs the extension's free callback there, exactly once.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "qjhost/host.h"
#include "variant/names.h"
#include "variant/rep.h"

namespace qjhost::detail {

class CallableVal;

// Any thread may call, copy and drop custom callables; subclasses say what their call needs.
class CallableCustom {
 public:
  CallableCustom() = default;
  virtual ~CallableCustom() = default;
  CallableCustom(const CallableCustom &) = delete;
  CallableCustom &operator=(const CallableCustom &) = delete;

  std::atomic<std::int64_t> refs{1};

  virtual void call(const Value *const *args, std::int64_t argc, Value &ret, qgd_call_error &error) const = 0;
  virtual bool is_valid() const { return true; }
  virtual ObjectId object_id() const { return 0; }
  virtual std::string text() const = 0;
  virtual std::uint32_t hash() const;
  // Equality of two customs (the engine's compare functions); the default is identity.
  virtual bool equals(const CallableCustom &other) const { return this == &other; }
  // The wrapped callable of a bound one (bind() adds arguments), else null.
  virtual const CallableVal *bound_base() const { return nullptr; }
  virtual void bound_arguments(std::vector<Value> & /*out*/) const {}
  // The extension's userdata when made by callable_custom_create2 with this token.
  virtual void *extension_userdata(void * /*token*/) const { return nullptr; }
  // The method name for get_method; null when the callable has none (the engine then errs).
  virtual bool has_method() const { return false; }
  virtual Name method() const { return Name(); }
};

class CallableVal {
 public:
  CallableVal() : rep_{nullptr, {0}} {}
  CallableVal(ObjectId object, Name method);      // null when either is empty
  explicit CallableVal(CallableCustom *adopted);  // takes over one reference
  CallableVal(const CallableVal &other) noexcept;
  CallableVal(CallableVal &&other) noexcept;
  CallableVal &operator=(const CallableVal &other) noexcept;
  CallableVal &operator=(CallableVal &&other) noexcept;
  ~CallableVal();

  bool is_null() const { return rep_.method == nullptr && rep_.custom == nullptr; }
  bool is_custom() const { return rep_.method == nullptr && rep_.custom != nullptr; }
  bool is_standard() const { return rep_.method != nullptr; }
  CallableCustom *custom() const { return is_custom() ? rep_.custom : nullptr; }
  Name method_name() const { return Name::from_entry(rep_.method); }  // a method callable's name
  ObjectId object_id() const;  // a method callable's object, or the custom's object id
  Object *object() const;      // the live object, or null
  bool is_valid() const;       // object alive with the method; custom: its validity

  // Calls it: INSTANCE_IS_NULL when null or invalid.
  void call(const Value *const *args, std::int64_t argc, Value &ret, qgd_call_error &error) const;
  std::string text() const;  // as the engine prints a Callable
  std::uint32_t hash() const;
  bool operator==(const CallableVal &other) const;
  // What connection lookups compare: a bound callable matches its base.
  const CallableVal &comparator() const;

  static CallableVal &at(void *storage) { return *static_cast<CallableVal *>(storage); }
  static const CallableVal &at(const void *storage) { return *static_cast<const CallableVal *>(storage); }

 private:
  CallableRep rep_;
};
static_assert(sizeof(CallableVal) == QGD_CALLABLE_SIZE);

// Signal (16 bytes): a name and an object id.
struct SignalVal {
  Name name;
  ObjectId object = 0;
  static SignalVal &at(void *storage) { return *static_cast<SignalVal *>(storage); }
  static const SignalVal &at(const void *storage) { return *static_cast<const SignalVal *>(storage); }
};
static_assert(sizeof(SignalVal) == QGD_SIGNAL_SIZE);

// Callables made by the host.
CallableVal make_host_callable(std::function<Value(const Call &)> fn, std::string name);
CallableVal make_bound_callable(const CallableVal &base, std::vector<Value> binds);
CallableVal make_extension_callable(const qgd_callable_custom_info2 &info);

}  // namespace qjhost::detail
