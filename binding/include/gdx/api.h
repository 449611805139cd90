// The engine's interface functions, looked up once by name when the library is loaded, plus the
// builtin constructors, destructors and converters the value types use.
// load_api runs on the loading thread before anything else; afterwards the table is read-only
// and any thread may read it.
#pragma once

#include <string>
#include <vector>

#include "qgd_interface.h"

namespace gdx {

// Every interface function the binding calls: X(field/lookup name, pointer type).
#define GDX_API_FUNCTIONS(X)                                                                                 \
  X(print_error, qgd_print_fn)                                                                               \
  X(print_warning, qgd_print_fn)                                                                             \
  X(print_script_error, qgd_print_fn)                                                                        \
  X(print_error_with_message, qgd_print_with_message_fn)                                                     \
  X(print_warning_with_message, qgd_print_with_message_fn)                                                   \
  X(variant_new_copy, qgd_variant_new_copy_fn)                                                               \
  X(variant_new_nil, qgd_variant_new_nil_fn)                                                                 \
  X(variant_destroy, qgd_variant_destroy_fn)                                                                 \
  X(variant_call, qgd_variant_call_fn)                                                                       \
  X(variant_call_static, qgd_variant_call_static_fn)                                                         \
  X(variant_evaluate, qgd_variant_evaluate_fn)                                                               \
  X(variant_get_type, qgd_variant_get_type_fn)                                                               \
  X(variant_booleanize, qgd_variant_booleanize_fn)                                                           \
  X(variant_stringify, qgd_variant_stringify_fn)                                                             \
  X(variant_hash, qgd_variant_hash_fn)                                                                       \
  X(variant_get_object_instance_id, qgd_variant_get_object_instance_id_fn)                                   \
  X(variant_can_convert_strict, qgd_variant_can_convert_fn)                                                  \
  X(variant_get_type_name, qgd_variant_get_type_name_fn)                                                     \
  X(get_variant_from_type_constructor, qgd_get_variant_from_type_constructor_fn)                             \
  X(get_variant_to_type_constructor, qgd_get_variant_to_type_constructor_fn)                                 \
  X(variant_get_ptr_operator_evaluator, qgd_variant_get_ptr_operator_evaluator_fn)                           \
  X(variant_get_ptr_constructor, qgd_variant_get_ptr_constructor_fn)                                         \
  X(variant_get_ptr_destructor, qgd_variant_get_ptr_destructor_fn)                                           \
  X(string_new_with_utf8_chars_and_len2, qgd_string_new_with_utf8_chars_and_len2_fn)                         \
  X(string_to_utf8_chars, qgd_string_to_utf8_chars_fn)                                                       \
  X(string_name_new_with_utf8_chars_and_len, qgd_string_name_new_with_utf8_chars_and_len_fn)                 \
  X(array_operator_index, qgd_array_operator_index_fn)                                                       \
  X(array_operator_index_const, qgd_array_operator_index_const_fn)                                           \
  X(array_set_typed, qgd_array_set_typed_fn)                                                                 \
  X(dictionary_operator_index, qgd_dictionary_operator_index_fn)                                             \
  X(dictionary_operator_index_const, qgd_dictionary_operator_index_const_fn)                                 \
  X(variant_has_key, qgd_variant_has_key_fn)                                                                 \
  X(variant_get_keyed, qgd_variant_get_keyed_fn)                                                             \
  X(packed_byte_array_operator_index, qgd_packed_byte_array_operator_index_fn)                               \
  X(packed_byte_array_operator_index_const, qgd_packed_byte_array_operator_index_const_fn)                   \
  X(object_destroy, qgd_object_destroy_fn)                                                                   \
  X(global_get_singleton, qgd_global_get_singleton_fn)                                                       \
  X(object_get_instance_binding, qgd_object_get_instance_binding_fn)                                         \
  X(object_set_instance_binding, qgd_object_set_instance_binding_fn)                                         \
  X(object_free_instance_binding, qgd_object_free_instance_binding_fn)                                       \
  X(object_set_instance, qgd_object_set_instance_fn)                                                         \
  X(object_get_class_name, qgd_object_get_class_name_fn)                                                     \
  X(object_cast_to, qgd_object_cast_to_fn)                                                                   \
  X(object_get_instance_from_id, qgd_object_get_instance_from_id_fn)                                         \
  X(object_get_instance_id, qgd_object_get_instance_id_fn)                                                   \
  X(object_has_script_method, qgd_object_has_script_method_fn)                                               \
  X(object_call_script_method, qgd_object_call_script_method_fn)                                             \
  X(ref_get_object, qgd_ref_get_object_fn)                                                                   \
  X(ref_set_object, qgd_ref_set_object_fn)                                                                   \
  X(callable_custom_create2, qgd_callable_custom_create2_fn)                                                 \
  X(callable_custom_get_userdata, qgd_callable_custom_get_userdata_fn)                                       \
  X(classdb_construct_object2, qgd_classdb_construct_object2_fn)                                             \
  X(classdb_get_class_tag, qgd_classdb_get_class_tag_fn)                                                     \
  X(classdb_register_extension_class5, qgd_classdb_register_extension_class5_fn)                             \
  X(classdb_register_extension_class_method, qgd_classdb_register_extension_class_method_fn)                 \
  X(classdb_register_extension_class_virtual_method, qgd_classdb_register_extension_class_virtual_method_fn) \
  X(classdb_register_extension_class_integer_constant,                                                       \
    qgd_classdb_register_extension_class_integer_constant_fn)                                                \
  X(classdb_register_extension_class_property, qgd_classdb_register_extension_class_property_fn)             \
  X(classdb_register_extension_class_signal, qgd_classdb_register_extension_class_signal_fn)                 \
  X(classdb_unregister_extension_class, qgd_classdb_unregister_extension_class_fn)                           \
  X(editor_help_load_xml_from_utf8_chars_and_len, qgd_editor_help_load_xml_from_utf8_chars_and_len_fn)       \
  X(register_main_loop_callbacks, qgd_register_main_loop_callbacks_fn)

// Builtin pointer constructors the value types use: X(field, variant type, constructor index).
#define GDX_API_CONSTRUCTORS(X)                 \
  X(string_empty, QGD_TYPE_STRING, 0)           \
  X(string_copy, QGD_TYPE_STRING, 1)            \
  X(string_from_name, QGD_TYPE_STRING, 2)       \
  X(name_empty, QGD_TYPE_STRING_NAME, 0)        \
  X(name_copy, QGD_TYPE_STRING_NAME, 1)         \
  X(name_from_string, QGD_TYPE_STRING_NAME, 2)  \
  X(array_empty, QGD_TYPE_ARRAY, 0)             \
  X(array_copy, QGD_TYPE_ARRAY, 1)              \
  X(array_typed, QGD_TYPE_ARRAY, 2)             \
  X(dictionary_empty, QGD_TYPE_DICTIONARY, 0)   \
  X(dictionary_copy, QGD_TYPE_DICTIONARY, 1)    \
  X(callable_null, QGD_TYPE_CALLABLE, 0)        \
  X(callable_copy, QGD_TYPE_CALLABLE, 1)        \
  X(callable_method, QGD_TYPE_CALLABLE, 2)      \
  X(bytes_empty, QGD_TYPE_PACKED_BYTE_ARRAY, 0) \
  X(bytes_copy, QGD_TYPE_PACKED_BYTE_ARRAY, 1)  \
  X(bytes_from_array, QGD_TYPE_PACKED_BYTE_ARRAY, 2)

// Builtin destructors: X(field, variant type).
#define GDX_API_DESTRUCTORS(X)               \
  X(string_destroy, QGD_TYPE_STRING)         \
  X(name_destroy, QGD_TYPE_STRING_NAME)      \
  X(array_destroy, QGD_TYPE_ARRAY)           \
  X(dictionary_destroy, QGD_TYPE_DICTIONARY) \
  X(callable_destroy, QGD_TYPE_CALLABLE)     \
  X(bytes_destroy, QGD_TYPE_PACKED_BYTE_ARRAY)

// Types that convert to and from Variant (both directions are cached for each).
#define GDX_API_CONVERTED_TYPES(X) \
  X(QGD_TYPE_BOOL)                 \
  X(QGD_TYPE_INT)                  \
  X(QGD_TYPE_FLOAT)                \
  X(QGD_TYPE_STRING)               \
  X(QGD_TYPE_STRING_NAME)          \
  X(QGD_TYPE_VECTOR3I)             \
  X(QGD_TYPE_RID)                  \
  X(QGD_TYPE_OBJECT)               \
  X(QGD_TYPE_CALLABLE)             \
  X(QGD_TYPE_DICTIONARY)           \
  X(QGD_TYPE_ARRAY)                \
  X(QGD_TYPE_PACKED_BYTE_ARRAY)

// The table through which the binding reaches the engine: one typed pointer for each interface
// function and for each builtin constructor, destructor, converter and comparison. Most members
// are generated from the lists above, so a new entry in a list adds its field here without any
// edit to the struct. Every pointer starts as null, which makes a table that has not been filled
// recognisable, but calling through it is undefined behaviour. load_api is the step that resolves
// the pointers, and it must succeed before code takes the table from api() and calls through it;
// api() returns a const reference, so its callers cannot replace an entry.
struct Api {
// Turns one list entry into one member declaration: X(print_error, qgd_print_fn) becomes
// "qgd_print_fn print_error = nullptr;". The first argument serves both as the field and as the
// name looked up in the engine, so renaming a field in the list also changes which function is
// requested. The second argument must match the signature of that function, since a lookup by name
// gives the compiler nothing to check it against. The helper macro is undefined right after use,
// so it does not leak into the files that include this header.
#define GDX_API_FIELD(name, type) type name = nullptr;
  // The list is expanded with the field macro in place of X. No semicolon follows because each
  // generated declaration already ends with its own. The members appear in list order, and several
  // share a pointer type: print_error, print_warning and print_script_error are all qgd_print_fn,
  // so assigning one to another would compile without complaint. The constructor and destructor
  // lists below work the same way, except that their variant type and constructor index are
  // dropped from the declaration: those arguments matter only when the pointer is looked up, and
  // each list has a single pointer type for all its fields.
  GDX_API_FUNCTIONS(GDX_API_FIELD)
#undef GDX_API_FIELD
#define GDX_API_CTOR_FIELD(name, type, index) qgd_ptr_constructor_fn name = nullptr;
  GDX_API_CONSTRUCTORS(GDX_API_CTOR_FIELD)
#undef GDX_API_CTOR_FIELD
#define GDX_API_DTOR_FIELD(name, type) qgd_ptr_destructor_fn name = nullptr;
  GDX_API_DESTRUCTORS(GDX_API_DTOR_FIELD)
#undef GDX_API_DTOR_FIELD
  // Indexed by variant type; null for types the binding does not convert.
  qgd_variant_from_type_fn from_type[QGD_TYPE_MAX] = {};
  // The opposite direction, from a Variant to the builtin type, with the same indexing as
  // from_type. QGD_TYPE_MAX is the array size, so valid indices stop one below it. Both arrays are
  // meant to cover the same types, those in GDX_API_CONVERTED_TYPES; a value type that needs
  // conversion has to be added there, or its slot stays null here and a call through it would
  // crash. For example, QGD_TYPE_RID is in that list and so has a converter both ways, though it
  // has no entry among the constructors or destructors.
  qgd_type_from_variant_fn to_type[QGD_TYPE_MAX] = {};
  // Declared by hand because an operator is chosen by the operation and both operand types, which
  // none of the lists above carries. The pointer suits this one pairing only: both sides must be
  // StringName values, so a String has to be converted first, for which name_from_string is in the
  // table.
  qgd_ptr_operator_fn name_equal = nullptr;    // StringName == StringName
  // Has the same pointer type as name_equal, so the compiler cannot tell if the two are swapped;
  // the operands decide which one is right. To compare a String with a StringName through this
  // one, first turn the name into a String with string_from_name.
  qgd_ptr_operator_fn string_equal = nullptr;  // String == String
};

// Resolves every function and builtin pointer. Returns false when any is missing and then lists
// each missing name in *missing (when given). Also starts a new generation of cached names, so
// that a library loaded again into a new engine never reuses the old engine's values.
// Loading thread only, before any other use of the binding.
bool load_api(qgd_get_proc_address_fn get_proc_address, qgd_library_ptr library,
              std::vector<std::string> *missing);

// Any thread, after load_api.
const Api &api();
// The handle that identifies this extension to the engine, the same kind that load_api takes as
// its second argument. The engine's class registration functions need it to know which library a
// class belongs to. It is meaningful only after load_api has run, and it is an opaque engine
// handle: callers pass it on and do not free it.
qgd_library_ptr library();
// True once load_api succeeded (print functions check it so that they never call through null).
bool api_loaded();

}  // namespace gdx
