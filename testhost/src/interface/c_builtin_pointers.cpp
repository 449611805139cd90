// Typed-value converters, pointer constructors and destructors, and pointer operators.
#include "base/prints.h"
#include "interface/proc_table.h"
#include "object/object.h"
#include "variant/array_store.h"
#include "variant/compare.h"
#include "variant/convert.h"
#include "variant/dictionary_store.h"
#include "variant/packed_store.h"
#include "variant/rep.h"
#include "variant/type_storage.h"

namespace qjhost::detail {

namespace {

// --- Variant <-> typed storage ----------------------------------------------------------------

template <int T>
void from_type(qgd_uninit_variant_ptr dest, qgd_type_ptr src) {
  // dest is raw memory, so the Value is constructed in place and nothing is destroyed first. A
  // Value already living there would be lost without its destructor running.
  new (dest) Value(type_to_value(static_cast<Type>(T), src));
}

// The reverse of from_type. dest is raw here as well, and the caller has to destroy what is
// written there if the type needs it.
template <int T>
void to_type(qgd_uninit_type_ptr dest, qgd_variant_ptr src) {
  type_from_value(static_cast<Type>(T), dest, value_at(src));
}

// One entry a line; the formatter would fold the table.
// clang-format off
#define QJH_SUPPORTED_TYPES(X)     \
  X(QGD_TYPE_NIL)                  \
  X(QGD_TYPE_BOOL)                 \
  X(QGD_TYPE_INT)                  \
  X(QGD_TYPE_FLOAT)                \
  X(QGD_TYPE_STRING)               \
  X(QGD_TYPE_VECTOR3I)             \
  X(QGD_TYPE_STRING_NAME)          \
  X(QGD_TYPE_RID)                  \
  X(QGD_TYPE_OBJECT)               \
  X(QGD_TYPE_CALLABLE)             \
  X(QGD_TYPE_SIGNAL)               \
  X(QGD_TYPE_DICTIONARY)           \
  X(QGD_TYPE_ARRAY)                \
  X(QGD_TYPE_PACKED_BYTE_ARRAY)    \
  X(QGD_TYPE_PACKED_INT32_ARRAY)   \
  X(QGD_TYPE_PACKED_INT64_ARRAY)   \
  X(QGD_TYPE_PACKED_FLOAT32_ARRAY) \
  X(QGD_TYPE_PACKED_FLOAT64_ARRAY) \
  X(QGD_TYPE_PACKED_STRING_ARRAY)
// clang-format on

qgd_variant_from_type_fn variant_from_type_constructor(qgd_variant_type type) {
  // The returned C function pointer takes no type argument, so the type is fixed by choosing a
  // template instantiation: QGD_TYPE_INT yields from_type<QGD_TYPE_INT>. A type missing from
  // QJH_SUPPORTED_TYPES yields null, which the caller must check before calling.
  switch (type) {
#define QJH_CASE(T) \
  case T:           \
    return &from_type<T>;
    QJH_SUPPORTED_TYPES(QJH_CASE)
#undef QJH_CASE
    default:
      return nullptr;
  }
}

// Built from the same list as the function above, so a type has either both converters or neither.
qgd_type_from_variant_fn variant_to_type_constructor(qgd_variant_type type) {
  switch (type) {
#define QJH_CASE(T) \
  case T:           \
    return &to_type<T>;
    QJH_SUPPORTED_TYPES(QJH_CASE)
#undef QJH_CASE
    default:
      return nullptr;
  }
}

// --- pointer constructors ---------------------------------------------------------------------

template <int T>
void construct_default(qgd_uninit_type_ptr base, const qgd_const_type_ptr *) {
  type_construct_default(static_cast<Type>(T), base);
}

// args[0] points to a live value of the same type T, which stays the caller's.
template <int T>
void construct_copy(qgd_uninit_type_ptr base, const qgd_const_type_ptr *args) {
  type_copy(static_cast<Type>(T), base, args[0]);
}

// Arguments are pointers to typed storage, not Variants: args[0] points straight at a Name.
void string_from_name(qgd_uninit_type_ptr base, const qgd_const_type_ptr *args) {
  new (base) Str(Name::at(args[0]).to_str());
}

void name_from_string(qgd_uninit_type_ptr base, const qgd_const_type_ptr *args) {
  new (base) Name(Str::at(args[0]).view());
}

void typed_array(qgd_uninit_type_ptr base, const qgd_const_type_ptr *args) {
  // Constructed before anything can fail, so the caller gets a valid array to destroy even when
  // the type below is refused; it is then empty.
  ArrayRef &out = *new (base) ArrayRef();
  // Typed ints cross the interface as 64 bits, so the element type is read as an int64 and then
  // narrowed to the enum.
  const auto type = static_cast<Type>(*static_cast<const std::int64_t *>(args[1]));
  if (!set_array_type(out.store(), type, Name::at(args[2]), value_at(args[3]))) return;
  // The element type is set first and the items are pushed one at a time, so each one enters an
  // array that already has its type. Copying the source's store would carry over the source's type
  // as well.
  for (const Value &item : ArrayRef::at(args[0]).store().items) out.push_back(item, "assign");
}

void callable_from_method(qgd_uninit_type_ptr base, const qgd_const_type_ptr *args) {
  // An object argument is a pointer to an object pointer, hence the extra dereference; the object
  // itself may be null.
  Object *object = *static_cast<Object *const *>(args[0]);
  const Name &method = Name::at(args[1]);
  // Checked before the object, so a call with both arguments wrong prints the method error alone.
  if (method.empty()) {
    QJH_ERROR("Method argument to Callable constructor must be a non-empty string.", "Callable",
              "core/variant/callable.cpp");
    // Even on an error the storage must hold a constructed value, because the caller will later
    // destroy it as a Callable.
    new (base) CallableVal();
    return;
  }
  if (!object) {
    QJH_ERROR("Object argument to Callable constructor must be non-null.", "Callable",
              "core/variant/callable.cpp");
    new (base) CallableVal();
    return;
  }
  // Keeps the object's id, not its address, so the callable holds no pointer that could dangle
  // once the object is deleted.
  new (base) CallableVal(object->id(), method);
}

void signal_from_name(qgd_uninit_type_ptr base, const qgd_const_type_ptr *args) {
  Object *object = *static_cast<Object *const *>(args[0]);
  // Constructed empty first and filled in below, so the early return for a null object leaves a
  // valid signal with neither name nor object. Unlike a Callable's method, an empty signal name is
  // not reported.
  auto *s = new (base) SignalVal();
  if (!object) {
    QJH_ERROR("Object argument to Signal constructor must be non-null.", "Signal",
              "core/variant/callable.cpp");
    return;
  }
  s->name = Name::at(args[1]);
  s->object = object->id();
}

template <int T>
void packed_from_array(qgd_uninit_type_ptr base, const qgd_const_type_ptr *args) {
  // Wraps the typed array in a Value by hand, because convert works on Values. The fresh Value is
  // nil and has no payload to destroy, so the tag can be set and an ArrayRef constructed in its
  // union directly.
  Value array;
  rep(array).type = QGD_TYPE_ARRAY;
  new (&rep(array).u) ArrayRef(ArrayRef::at(args[0]));
  // convert makes the packed array as a Value, and type_from_value then writes it into the
  // caller's raw storage.
  type_from_value(static_cast<Type>(T), base, convert(array, static_cast<Type>(T)));
}

// Takes three 64-bit ints and keeps the low 32 bits of each without a range check: 4294967297
// (2^32 + 1) is stored as 1.
void vector3i_from_ints(qgd_uninit_type_ptr base, const qgd_const_type_ptr *args) {
  auto *v = static_cast<Vector3iRep *>(base);
  v->x = static_cast<std::int32_t>(*static_cast<const std::int64_t *>(args[0]));
  v->y = static_cast<std::int32_t>(*static_cast<const std::int64_t *>(args[1]));
  v->z = static_cast<std::int32_t>(*static_cast<const std::int64_t *>(args[2]));
}

// Index 0 is the default constructor and 1 the copy constructor for each supported type. Higher
// indexes depend on the type, and a pair without a constructor gives null.
qgd_ptr_constructor_fn ptr_constructor(qgd_variant_type type, int32_t index) {
  if (index == 0 || index == 1) {
    switch (type) {
#define QJH_CASE(T) \
  case T:           \
    return index == 0 ? &construct_default<T> : &construct_copy<T>;
      QJH_SUPPORTED_TYPES(QJH_CASE)
#undef QJH_CASE
      default:
        return nullptr;
    }
  }
  switch (type) {
    case QGD_TYPE_STRING:
      return index == 2 ? &string_from_name : nullptr;
    case QGD_TYPE_STRING_NAME:
      return index == 2 ? &name_from_string : nullptr;
    case QGD_TYPE_ARRAY:
      return index == 2 ? &typed_array : nullptr;
    case QGD_TYPE_CALLABLE:
      return index == 2 ? &callable_from_method : nullptr;
    case QGD_TYPE_SIGNAL:
      return index == 2 ? &signal_from_name : nullptr;
    case QGD_TYPE_VECTOR3I:
      // The one constructor here at index 3: for this type index 2 gives null, while the other
      // types in this switch have theirs at 2.
      return index == 3 ? &vector3i_from_ints : nullptr;
#define QJH_PACKED(T) \
  case T:             \
    return index == 2 ? &packed_from_array<T> : nullptr;
      QJH_PACKED(QGD_TYPE_PACKED_BYTE_ARRAY)
      QJH_PACKED(QGD_TYPE_PACKED_INT32_ARRAY)
      QJH_PACKED(QGD_TYPE_PACKED_INT64_ARRAY)
      QJH_PACKED(QGD_TYPE_PACKED_FLOAT32_ARRAY)
      QJH_PACKED(QGD_TYPE_PACKED_FLOAT64_ARRAY)
      QJH_PACKED(QGD_TYPE_PACKED_STRING_ARRAY)
#undef QJH_PACKED
    default:
      return nullptr;
  }
}

// Ends the value's life but does not free the memory it stood in, which belongs to the caller.
template <int T>
void destruct(qgd_type_ptr base) {
  type_destroy(static_cast<Type>(T), base);
}

// Lists fewer types than the constructors do. Null is the answer for INT, FLOAT, RID or OBJECT as
// well as for an unknown type, so null does not mean that the type is unsupported.
qgd_ptr_destructor_fn ptr_destructor(qgd_variant_type type) {
  switch (type) {
#define QJH_CASE(T) \
  case T:           \
    return &destruct<T>;
    QJH_CASE(QGD_TYPE_STRING)
    QJH_CASE(QGD_TYPE_STRING_NAME)
    QJH_CASE(QGD_TYPE_CALLABLE)
    QJH_CASE(QGD_TYPE_SIGNAL)
    QJH_CASE(QGD_TYPE_DICTIONARY)
    QJH_CASE(QGD_TYPE_ARRAY)
    QJH_CASE(QGD_TYPE_PACKED_BYTE_ARRAY)
    QJH_CASE(QGD_TYPE_PACKED_INT32_ARRAY)
    QJH_CASE(QGD_TYPE_PACKED_INT64_ARRAY)
    QJH_CASE(QGD_TYPE_PACKED_FLOAT32_ARRAY)
    QJH_CASE(QGD_TYPE_PACKED_FLOAT64_ARRAY)
    QJH_CASE(QGD_TYPE_PACKED_STRING_ARRAY)
#undef QJH_CASE
    default:
      return nullptr;
  }
}

// --- pointer operators -----------------------------------------------------------------------

// Evaluates on Values and writes the result into the caller's (constructed) result storage.
template <int Op, int A, int B>
void ptr_operator(qgd_const_type_ptr left, qgd_const_type_ptr right, qgd_type_ptr result) {
  // The result is complete in out before the caller's storage is touched, so result may be the
  // same storage as left or right, as in a = a + b.
  Value out;
  evaluate(static_cast<qgd_variant_operator>(Op), type_to_value(static_cast<Type>(A), left),
           type_to_value(static_cast<Type>(B), right), out);
  // The type comes from the computed value, not from A or B: comparing two strings gives a BOOL,
  // so result must then be bool storage.
  const Type r = out.type();
  // No value came out of the evaluation; result keeps what it held.
  if (r == QGD_TYPE_NIL) return;
  // result arrives constructed while type_from_value expects raw storage. Without this a String's
  // old contents would never be released.
  type_destroy(r, result);
  type_from_value(r, result, out);
}

// One row of the lookup table: op, a and b are the key, held as plain ints so that they can also
// serve as template arguments.
struct OperatorEntry {
  int op, a, b;
  qgd_ptr_operator_fn fn;
};

// Uses op, a and b both as the key and as the template arguments, so a row cannot point to the
// function of another operator or type pair.
#define QJH_OP(op, a, b)              \
  OperatorEntry {                     \
    op, a, b, &ptr_operator<op, a, b> \
  }
// This and the next two macros expand to several comma-separated rows, for use inside the table's
// braces: two rows here, four for QJH_ORDER and three for QJH_ARITH.
#define QJH_EQ(a, b) QJH_OP(QGD_OP_EQUAL, a, b), QJH_OP(QGD_OP_NOT_EQUAL, a, b)
#define QJH_ORDER(a, b)                                                                     \
  QJH_OP(QGD_OP_LESS, a, b), QJH_OP(QGD_OP_LESS_EQUAL, a, b), QJH_OP(QGD_OP_GREATER, a, b), \
      QJH_OP(QGD_OP_GREATER_EQUAL, a, b)
#define QJH_ARITH(a, b) QJH_OP(QGD_OP_ADD, a, b), QJH_OP(QGD_OP_SUBTRACT, a, b), QJH_OP(QGD_OP_MULTIPLY, a, b)

// The operand order counts, so INT with FLOAT and FLOAT with INT are separate rows. String and
// StringName compare for equality in either order, but ordering and + are listed for String with
// String alone.
const OperatorEntry kOperators[] = {
    QJH_EQ(QGD_TYPE_BOOL, QGD_TYPE_BOOL),
    QJH_EQ(QGD_TYPE_INT, QGD_TYPE_INT),
    QJH_EQ(QGD_TYPE_FLOAT, QGD_TYPE_FLOAT),
    QJH_EQ(QGD_TYPE_INT, QGD_TYPE_FLOAT),
    QJH_EQ(QGD_TYPE_FLOAT, QGD_TYPE_INT),
    QJH_EQ(QGD_TYPE_STRING, QGD_TYPE_STRING),
    QJH_EQ(QGD_TYPE_STRING_NAME, QGD_TYPE_STRING_NAME),
    QJH_EQ(QGD_TYPE_STRING, QGD_TYPE_STRING_NAME),
    QJH_EQ(QGD_TYPE_STRING_NAME, QGD_TYPE_STRING),
    QJH_EQ(QGD_TYPE_VECTOR3I, QGD_TYPE_VECTOR3I),
    QJH_EQ(QGD_TYPE_RID, QGD_TYPE_RID),
    QJH_EQ(QGD_TYPE_OBJECT, QGD_TYPE_OBJECT),
    QJH_EQ(QGD_TYPE_CALLABLE, QGD_TYPE_CALLABLE),
    QJH_EQ(QGD_TYPE_SIGNAL, QGD_TYPE_SIGNAL),
    QJH_EQ(QGD_TYPE_DICTIONARY, QGD_TYPE_DICTIONARY),
    QJH_EQ(QGD_TYPE_ARRAY, QGD_TYPE_ARRAY),
    QJH_EQ(QGD_TYPE_PACKED_BYTE_ARRAY, QGD_TYPE_PACKED_BYTE_ARRAY),
    QJH_EQ(QGD_TYPE_PACKED_INT32_ARRAY, QGD_TYPE_PACKED_INT32_ARRAY),
    QJH_EQ(QGD_TYPE_PACKED_INT64_ARRAY, QGD_TYPE_PACKED_INT64_ARRAY),
    QJH_EQ(QGD_TYPE_PACKED_FLOAT32_ARRAY, QGD_TYPE_PACKED_FLOAT32_ARRAY),
    QJH_EQ(QGD_TYPE_PACKED_FLOAT64_ARRAY, QGD_TYPE_PACKED_FLOAT64_ARRAY),
    QJH_EQ(QGD_TYPE_PACKED_STRING_ARRAY, QGD_TYPE_PACKED_STRING_ARRAY),
    QJH_ORDER(QGD_TYPE_BOOL, QGD_TYPE_BOOL),
    QJH_ORDER(QGD_TYPE_INT, QGD_TYPE_INT),
    QJH_ORDER(QGD_TYPE_FLOAT, QGD_TYPE_FLOAT),
    QJH_ORDER(QGD_TYPE_INT, QGD_TYPE_FLOAT),
    QJH_ORDER(QGD_TYPE_FLOAT, QGD_TYPE_INT),
    QJH_ORDER(QGD_TYPE_STRING, QGD_TYPE_STRING),
    QJH_ORDER(QGD_TYPE_VECTOR3I, QGD_TYPE_VECTOR3I),
    QJH_ARITH(QGD_TYPE_INT, QGD_TYPE_INT),
    QJH_ARITH(QGD_TYPE_FLOAT, QGD_TYPE_FLOAT),
    QJH_ARITH(QGD_TYPE_INT, QGD_TYPE_FLOAT),
    QJH_ARITH(QGD_TYPE_FLOAT, QGD_TYPE_INT),
    QJH_OP(QGD_OP_ADD, QGD_TYPE_STRING, QGD_TYPE_STRING),
};

// A linear search for an exact match: no operand type is converted to find a row, and a missing
// combination gives null. The returned function is static, so a caller can look it up once and
// keep it.
qgd_ptr_operator_fn ptr_operator_evaluator(qgd_variant_operator op, qgd_variant_type a, qgd_variant_type b) {
  for (const OperatorEntry &e : kOperators) {
    if (e.op == op && e.a == a && e.b == b) return e.fn;
  }
  return nullptr;
}

}  // namespace

// Appends to the shared table and leaves earlier entries alone. Each proc<> names the function
// type the interface declares for that entry, and its string is the name the entry is listed
// under.
void add_builtin_pointer_procs(std::vector<ProcEntry> &out) {
  out.insert(out.end(),
             {
                 {"get_variant_from_type_constructor",
                  proc<qgd_get_variant_from_type_constructor_fn>(&variant_from_type_constructor)},
                 {"get_variant_to_type_constructor",
                  proc<qgd_get_variant_to_type_constructor_fn>(&variant_to_type_constructor)},
                 {"variant_get_ptr_constructor", proc<qgd_variant_get_ptr_constructor_fn>(&ptr_constructor)},
                 {"variant_get_ptr_destructor", proc<qgd_variant_get_ptr_destructor_fn>(&ptr_destructor)},
                 {"variant_get_ptr_operator_evaluator",
                  proc<qgd_variant_get_ptr_operator_evaluator_fn>(&ptr_operator_evaluator)},
             });
}

}  // namespace qjhost::detail
