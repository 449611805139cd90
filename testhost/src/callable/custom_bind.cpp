// Callable.bind(): the bound values go after the caller's arguments.
#include "callable/callable.h"

namespace qjhost::detail {

namespace {

// Owns a copy of the base, which keeps a custom base alive as long as the bound one.
class BoundCallable final : public CallableCustom {
 public:
  BoundCallable(CallableVal base, std::vector<Value> binds)
      : base_(std::move(base)), binds_(std::move(binds)) {}

  void call(const Value *const *args, std::int64_t argc, Value &ret, qgd_call_error &error) const override {
    // Nested binds put the outer values first: f.bind(1).bind(2) called with 0 reaches f as 0, 2,
    // 1. The pointers into binds_ hold for the length of the call.
    std::vector<const Value *> all(args, args + argc);
    for (const Value &b : binds_) all.push_back(&b);
    base_.call(all.data(), static_cast<std::int64_t>(all.size()), ret, error);
  }
  bool is_valid() const override { return base_.is_valid(); }
  ObjectId object_id() const override { return base_.object_id(); }
  std::string text() const override { return base_.text(); }
  std::uint32_t hash() const override { return base_.hash(); }
  bool equals(const CallableCustom &other) const override {
    const auto *b = dynamic_cast<const BoundCallable *>(&other);
    // Only the number of bound values counts, so f.bind(1) equals f.bind(2); hash() uses the base
    // alone, so equal callables hash alike.
    return b && base_ == b->base_ && binds_.size() == b->binds_.size();
  }
  const CallableVal *bound_base() const override { return &base_; }
  void bound_arguments(std::vector<Value> &out) const override {
    // Appends this level's values only; those of a bound base are not included.
    out.insert(out.end(), binds_.begin(), binds_.end());
  }
  bool has_method() const override {
    return base_.is_standard() || (base_.custom() && base_.custom()->has_method());
  }
  Name method() const override {
    // Needs has_method() to be true first, since a null base has no custom to ask.
    return base_.is_standard() ? base_.method_name() : base_.custom()->method();
  }

 private:
  CallableVal base_;
  std::vector<Value> binds_;
};

}  // namespace

CallableVal make_bound_callable(const CallableVal &base, std::vector<Value> binds) {
  return CallableVal(new BoundCallable(base, std::move(binds)));
}

}  // namespace qjhost::detail
