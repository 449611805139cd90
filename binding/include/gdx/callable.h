// The engine's Callable (16 opaque bytes) and custom callables backed by a C++ function.
// Copies may be made, called and released on any thread; a custom callable made with
// CallableThreads::creator_only refuses calls from other threads.
#pragma once

#include <optional>

#include <functional>
#include <string>
#include <string_view>

#include "gdx/object_id.h"
#include "gdx/variant.h"

namespace gdx {

enum class CallableThreads {
  any,           // the function may run on any thread, at once on several
  creator_only,  // a call from another thread than the maker's is refused with an engine error
};

using CallableFunction = std::function<Variant(Args args)>;

class Callable
    : public detail::OpaqueValue<Callable, QGD_CALLABLE_SIZE, &Api::callable_copy, &Api::callable_destroy> {
 public:
  Callable();  // null
  Callable(const Object &object, const StringName &method);

  // A callable that runs fn. Its name (the engine's str() of it) is name. The function is
  // destroyed on whichever thread releases the last copy. A failure thrown by fn is caught and
  // reported, and the call returns nil. owner, when set, is the object the engine treats as the
  // callable's target (a deferred call is skipped once it is gone).
  static Callable custom(std::string name, CallableFunction fn,
                         CallableThreads threads = CallableThreads::any, ObjectId owner = ObjectId());

  // Reports the failure being handled as the custom callable name's, in the words a failing
  // custom callable's call reports it. Call it only inside a catch block. Any thread.
  static void report_failure(std::string_view name);

  bool is_valid() const;
  bool is_null() const;
  String name() const;  // its str()

  template <class... A>
  Variant call(const A &...args) const {
    return call_checked(args...).value;
  }
  template <class... A>
  CallResult call_checked(const A &...args) const {
    Variant self(*this);
    return detail::call_with(self, GDX_NAME("call"), args...);
  }
  // On a Variant that holds a Callable: calls it only when the engine finds it valid, asking on
  // the same value the call then uses (no copy is made to call it); nullopt when it is not valid.
  template <class... A>
  static std::optional<CallResult> call_if_valid_in(Variant &self, const A &...args) {
    if (!detail::call_with(self, GDX_NAME("is_valid")).value.booleanize()) return std::nullopt;
    return detail::call_with(self, GDX_NAME("call"), args...);
  }
  // Queued on the engine's main message queue; any thread.
  template <class... A>
  void call_deferred(const A &...args) const {
    Variant self(*this);
    detail::call_with(self, GDX_NAME("call_deferred"), args...);
  }

  static const Callable &from_raw(const void *raw) { return *static_cast<const Callable *>(raw); }
  explicit Callable(detail::Uninit) {}  // storage the engine fills next

 private:
  friend OpaqueValue;
  static void make_empty(void *storage);
};

}  // namespace gdx
