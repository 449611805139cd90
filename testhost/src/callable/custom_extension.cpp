// Custom callables made by an extension through callable_custom_create2.
#include "callable/callable.h"
#include "variant/strings.h"

namespace qjhost::detail {

namespace {

// Valid per is_valid_func, and only with a call_func. Its free_func runs in the destructor:
// once, on the thread that dropped the last copy.
class ExtensionCallable final : public CallableCustom {
 public:
  // The info struct is copied, so the extension's own struct need not outlive this call; the
  // function pointers and userdata inside it must.
  explicit ExtensionCallable(const qgd_callable_custom_info2 &info) : info_(info) {}
  ~ExtensionCallable() override {
    if (info_.free_func) info_.free_func(info_.callable_userdata);
  }

  void call(const Value *const *args, std::int64_t argc, Value &ret, qgd_call_error &error) const override {
    // The error starts as OK, so call_func only has to write it when the call fails.
    error = {QGD_CALL_OK, 0, 0};
    if (!info_.call_func) {
      error = {QGD_CALL_ERROR_INSTANCE_IS_NULL, 0, 0};
      return;
    }
    // The result is built apart from ret, which keeps its old value until call_func has returned.
    Value result;
    info_.call_func(info_.callable_userdata, reinterpret_cast<const qgd_const_variant_ptr *>(args), argc,
                    result.raw(), &error);
    ret = std::move(result);
  }
  bool is_valid() const override {
    if (!info_.call_func) return false;
    // Without an is_valid_func, having a call_func is enough to be valid.
    return !info_.is_valid_func || info_.is_valid_func(info_.callable_userdata);
  }
  ObjectId object_id() const override { return info_.object_id; }
  std::string text() const override {
    if (info_.to_string_func) {
      // Starts at 0, so the text counts only if to_string_func sets valid itself; otherwise the
      // placeholder below is returned.
      qgd_bool valid = 0;
      Str out;
      info_.to_string_func(info_.callable_userdata, &valid, &out);
      if (valid) return out.text();
    }
    return "<CallableCustom>";
  }
  std::uint32_t hash() const override {
    if (info_.hash_func) return info_.hash_func(info_.callable_userdata);
    return CallableCustom::hash();
  }
  bool equals(const CallableCustom &other) const override {
    const auto *o = dynamic_cast<const ExtensionCallable *>(&other);
    if (!o || o->info_.call_func != info_.call_func) return false;
    // If just one side has an equal_func, the pointers differ and the result is false before any
    // call. When they match here, neither is null.
    if (info_.equal_func || o->info_.equal_func) {
      return info_.equal_func == o->info_.equal_func &&
             info_.equal_func(info_.callable_userdata, o->info_.callable_userdata);
    }
    return info_.callable_userdata == o->info_.callable_userdata;
  }
  void *extension_userdata(void *token) const override {
    // Only a caller that passes the token given at creation gets the userdata back; any other
    // token yields null.
    return token == info_.token ? info_.callable_userdata : nullptr;
  }

 private:
  qgd_callable_custom_info2 info_;
};

}  // namespace

CallableVal make_extension_callable(const qgd_callable_custom_info2 &info) {
  return CallableVal(new ExtensionCallable(info));
}

}  // namespace qjhost::detail
