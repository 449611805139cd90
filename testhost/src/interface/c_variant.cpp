// The variant_* functions.
#include "interface/proc_table.h"
#include "object/calls.h"
#include "object/object_value.h"
#include "variant/builtins.h"
#include "variant/compare.h"
#include "variant/convert.h"
#include "variant/rep.h"
#include "variant/stringify.h"

namespace qjhost::detail {

namespace {

// dest must be uninitialized storage: the copy is constructed there, and the caller ends its life
// later through destroy.
void new_copy(qgd_uninit_variant_ptr dest, qgd_const_variant_ptr src) {
  new (dest) Value(value_at(src));
}
void new_nil(qgd_uninit_variant_ptr dest) {
  new (dest) Value();
}
void destroy(qgd_variant_ptr self) {
  // Ends the value but leaves its storage to the caller, who must construct a new value there
  // before using it again.
  value_at(self).~Value();
}

// Object values go through object_call, which searches script, extension and native methods; other
// types go to their built-in methods. Failures are reported through r_error, not through the
// returned value.
void call(qgd_variant_ptr self, qgd_const_string_name_ptr method, const qgd_const_variant_ptr *args,
          qgd_int argc, qgd_uninit_variant_ptr r_return, qgd_call_error *r_error) {
  Value &v = value_at(self);
  const auto *values = reinterpret_cast<const Value *const *>(args);
  // The result is collected in a local and moved out at the end, so r_return holds a constructed
  // value on the failing paths too, and the caller can destroy it in every case.
  Value ret;
  qgd_call_error error{QGD_CALL_OK, 0, 0};
  if (v.type() == QGD_TYPE_OBJECT) {
    Object *o = value_object(v);
    if (o) {
      object_call(o, Name::at(method), values, argc, ret, error);
    } else {
      // A value can have the object type and yet yield no object, so the type check alone is not
      // enough before dispatching.
      error = {QGD_CALL_ERROR_INSTANCE_IS_NULL, 0, 0};
    }
  } else {
    call_builtin(v, Name::at(method), values, argc, ret, error);
  }
  new (r_return) Value(std::move(ret));
  if (r_error) *r_error = error;
}

void call_static(qgd_variant_type, qgd_const_string_name_ptr, const qgd_const_variant_ptr *, qgd_int,
                 qgd_uninit_variant_ptr r_return, qgd_call_error *r_error) {
  // r_return arrives uninitialized, so a nil is constructed even though the call is refused.
  new (r_return) Value();
  if (r_error) *r_error = {QGD_CALL_ERROR_INVALID_METHOD, 0, 0};
}

// A null b stands for a missing right operand, as with a unary operator, and is evaluated as nil.
// The result is constructed in r_return whether or not the operation is valid, so callers should
// consult r_valid before relying on it.
void evaluate_op(qgd_variant_operator op, qgd_const_variant_ptr a, qgd_const_variant_ptr b,
                 qgd_uninit_variant_ptr r_return, qgd_bool *r_valid) {
  Value out;
  bool valid = evaluate(op, value_at(a), b ? value_at(b) : Value(), out);
  new (r_return) Value(std::move(out));
  if (r_valid) *r_valid = valid ? 1 : 0;
}

qgd_variant_type get_type(qgd_const_variant_ptr self) {
  return value_at(self).type();
}
qgd_bool booleanize_value(qgd_const_variant_ptr self) {
  return booleanize(value_at(self)) ? 1 : 0;
}
void stringify_value(qgd_const_variant_ptr self, qgd_string_ptr r_ret) {
  // This assigns, unlike get_type_name below, which constructs: r_ret must already hold a live
  // string, whose old contents are replaced.
  Str::at(r_ret) = Str(stringify(value_at(self)));
}
qgd_int hash(qgd_const_variant_ptr self) {
  return value_hash(value_at(self));
}
qgd_object_id object_instance_id(qgd_const_variant_ptr self) {
  return value_at(self).object_id();
}
qgd_bool convert_strict(qgd_variant_type from, qgd_variant_type to) {
  return can_convert_strict(from, to) ? 1 : 0;
}
void get_type_name(qgd_variant_type type, qgd_uninit_string_ptr r_name) {
  // r_name is uninitialized here, so the string is constructed in place.
  new (r_name) Str(type_name(type));
}

}  // namespace

void add_variant_procs(std::vector<ProcEntry> &out) {
  out.insert(out.end(), {
                            {"variant_new_copy", proc<qgd_variant_new_copy_fn>(&new_copy)},
                            {"variant_new_nil", proc<qgd_variant_new_nil_fn>(&new_nil)},
                            {"variant_destroy", proc<qgd_variant_destroy_fn>(&destroy)},
                            {"variant_call", proc<qgd_variant_call_fn>(&call)},
                            {"variant_call_static", proc<qgd_variant_call_static_fn>(&call_static)},
                            {"variant_evaluate", proc<qgd_variant_evaluate_fn>(&evaluate_op)},
                            {"variant_get_type", proc<qgd_variant_get_type_fn>(&get_type)},
                            {"variant_booleanize", proc<qgd_variant_booleanize_fn>(&booleanize_value)},
                            {"variant_stringify", proc<qgd_variant_stringify_fn>(&stringify_value)},
                            {"variant_hash", proc<qgd_variant_hash_fn>(&hash)},
                            {"variant_get_object_instance_id",
                             proc<qgd_variant_get_object_instance_id_fn>(&object_instance_id)},
                            {"variant_can_convert_strict", proc<qgd_variant_can_convert_fn>(&convert_strict)},
                            {"variant_get_type_name", proc<qgd_variant_get_type_name_fn>(&get_type_name)},
                        });
}

}  // namespace qjhost::detail
