// Callables made by the host: a C++ function standing in for a script's lambda.
#include <functional>

#include "base/prints.h"
#include "base/text.h"
#include "callable/callable.h"

namespace qjhost::detail {

namespace {

// Any thread may call it; the function must allow that.
class HostCallable final : public CallableCustom {
 public:
  HostCallable(std::function<Value(const Call &)> fn, std::string name)
      : fn_(std::move(fn)), name_(std::move(name)) {}

  void call(const Value *const *args, std::int64_t argc, Value &ret, qgd_call_error &error) const override {
    std::vector<Value> values;
    values.reserve(static_cast<std::size_t>(argc));
    for (std::int64_t i = 0; i < argc; ++i) values.push_back(*args[i]);
    error = {QGD_CALL_OK, 0, 0};
    try {
      ret = fn_(Call{Value(), std::span<const Value>(values)});
    } catch (const std::exception &e) {
      ret = Value();
      QJH_ERROR(cat("Callable '", name_, "' failed: ", e.what()), "call", "core/variant/callable.cpp");
    } catch (...) {
      ret = Value();
      QJH_ERROR(cat("Callable '", name_, "' failed."), "call", "core/variant/callable.cpp");
    }
  }
  std::string text() const override { return name_; }

 private:
  std::function<Value(const Call &)> fn_;
  std::string name_;
};

}  // namespace

CallableVal make_host_callable(std::function<Value(const Call &)> fn, std::string name) {
  return CallableVal(new HostCallable(std::move(fn), std::move(name)));
}

}  // namespace qjhost::detail
