#include "object/ptrcall.h"

#include <memory>
#include <vector>

#include "base/arg_count.h"
#include "classdb/class_info.h"
#include "classdb/classdb.h"
#include "object/delete.h"
#include "object/object.h"
#include "object/object_value.h"
#include "object/ref_counted.h"
#include "variant/type_storage.h"

namespace qjhost::detail {

namespace {

// A Ref<T> return comes back through ref_set_object, which leaves one reference in the storage.
bool returns_ref(const ExtensionMethod &method) {
  if (method.return_info.type != QGD_TYPE_OBJECT || method.return_info.class_name.empty()) return false;
  const ClassInfo *cls = classdb::find(method.return_info.class_name);
  return cls && cls->ref_counted;
}

}  // namespace

void ptrcall_extension_method(Object *object, const ExtensionMethod &method, const Value *const *args,
                              std::int64_t argc, Value &ret, qgd_call_error &error) {
  error = {QGD_CALL_OK, 0, 0};
  const auto count = static_cast<std::int64_t>(method.args.size());
  const auto required = count - static_cast<std::int64_t>(method.defaults.size());
  if (!argument_count_ok(argc, method.args.size(), method.defaults.size(), error)) return;
  std::vector<std::unique_ptr<TypeBox>> boxes;
  std::vector<const void *> pointers;
  for (std::int64_t i = 0; i < count; ++i) {
    const Value &given = i < argc ? *args[i] : method.defaults[static_cast<std::size_t>(i - required)];
    boxes.push_back(std::make_unique<TypeBox>(method.args[static_cast<std::size_t>(i)].type, given));
    pointers.push_back(boxes.back()->ptr());
  }
  void *instance = (method.flags & QGD_METHOD_FLAG_STATIC) ? nullptr : object->extension_instance();
  if (!method.has_return) {
    method.ptrcall(method.userdata, instance, pointers.data(), nullptr);
    ret = Value();
    return;
  }
  TypeBox result(method.return_info.type);
  method.ptrcall(method.userdata, instance, pointers.data(), result.ptr());
  ret = result.value();
  if (returns_ref(method)) {
    Object *held = *static_cast<Object **>(result.ptr());
    RefCounted *ref = as_ref_counted(held);
    if (ref && ref->unreference()) delete_object(ref);
  }
}

}  // namespace qjhost::detail
