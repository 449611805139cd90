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
#include "variant/convert.h"
#include "variant/rep.h"
#include "variant/type_storage.h"

namespace qjhost::detail {

namespace {

// A Ref<T> return comes back through ref_set_object, which leaves one reference in the storage.
bool returns_ref(const ExtensionMethod &method) {
  if (method.return_info.type != QGD_TYPE_OBJECT || method.return_info.class_name.empty()) return false;
  const ClassInfo *cls = classdb::find(method.return_info.class_name);
  return cls && cls->ref_counted;
}

// The argument for parameter i: the given one, else the registered default.
const Value &argument(const ExtensionMethod &method, const Value *const *args, std::int64_t argc,
                      std::int64_t i) {
  // With 3 parameters and 1 default, required is 2, and a call with 2 arguments takes defaults[0]
  // for i = 2. The count must have been checked before, or i - required could be negative.
  const auto required = static_cast<std::int64_t>(method.args.size() - method.defaults.size());
  return i < argc ? *args[i] : method.defaults[static_cast<std::size_t>(i - required)];
}

// Where a pointer call reads or writes the value a Variant holds: its payload, or the Variant
// itself for a parameter or return of any type.
void *payload_of(Value &v, Type declared) {
  return declared == QGD_TYPE_NIL ? v.raw() : static_cast<void *>(&rep(v).u);
}

// A Variant set to a type's default, as the engine initializes a typed return slot.
Value typed_slot(Type type) {
  if (type != QGD_TYPE_OBJECT) return default_value(type);
  Value slot;
  rep(slot).type = QGD_TYPE_OBJECT;
  rep(slot).u.o = ObjectRep{nullptr, 0};
  return slot;
}

}  // namespace

void validated_call_extension_method(Object *object, const ExtensionMethod &method, const Value *const *args,
                                     std::int64_t argc, Value &ret, qgd_call_error &error) {
  error = {QGD_CALL_OK, 0, 0};
  if (!argument_count_ok(argc, method.args.size(), method.defaults.size(), error)) return;
  const auto count = static_cast<std::int64_t>(method.args.size());
  std::vector<Value> values;
  values.reserve(method.args.size());
  std::vector<const void *> pointers;
  for (std::int64_t i = 0; i < count; ++i) {
    const Type type = method.args[static_cast<std::size_t>(i)].type;
    const Value &given = argument(method, args, argc, i);
    // A freed object reaches the method as null, as on the pointer-call path: the engine passes
    // the object only while its id still names it.
    if (type == QGD_TYPE_OBJECT && given.type() == QGD_TYPE_OBJECT && value_object(given) == nullptr) {
      values.push_back(typed_slot(QGD_TYPE_OBJECT));
    } else {
      values.push_back(type == QGD_TYPE_NIL ? given : convert(given, type));
    }
    pointers.push_back(payload_of(values.back(), type));
  }
  void *instance = (method.flags & QGD_METHOD_FLAG_STATIC) ? nullptr : object->extension_instance();
  if (!method.has_return) {
    method.ptrcall(method.userdata, instance, pointers.data(), nullptr);
    ret = Value();
    return;
  }
  const Type type = method.return_info.type;
  Value slot = typed_slot(type);
  method.ptrcall(method.userdata, instance, pointers.data(), payload_of(slot, type));
  if (type == QGD_TYPE_OBJECT) {
    ObjectRep &held = rep(slot).u.o;
    held.id = held.object ? held.object->id() : 0;
  }
  ret = std::move(slot);
}

void ptrcall_extension_method(Object *object, const ExtensionMethod &method, const Value *const *args,
                              std::int64_t argc, Value &ret, qgd_call_error &error) {
  error = {QGD_CALL_OK, 0, 0};
  const auto count = static_cast<std::int64_t>(method.args.size());
  if (!argument_count_ok(argc, method.args.size(), method.defaults.size(), error)) return;
  // Each box has its own heap allocation, so the addresses in pointers survive the vector growing.
  std::vector<std::unique_ptr<TypeBox>> boxes;
  std::vector<const void *> pointers;
  for (std::int64_t i = 0; i < count; ++i) {
    const Value &given = argument(method, args, argc, i);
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
  // Read out before the storage's reference is released, while that reference still keeps the
  // object alive.
  ret = result.value();
  if (returns_ref(method)) {
    Object *held = *static_cast<Object **>(result.ptr());
    RefCounted *ref = as_ref_counted(held);
    // Releases the reference the callee left in the storage; when unreference() reports that it
    // was the last, deleting the object falls to this code.
    if (ref && ref->unreference()) delete_object(ref);
  }
}

}  // namespace qjhost::detail
