/*
 * The engine's C extension interface (Godot 4.6), as far as this project uses it.
 *
 * Written for this project: these are our own declarations of the engine's ABI. The engine
 * and the extension share only this C boundary: opaque builtin storage of fixed sizes, object
 * pointers, and function pointers that the extension looks up by name through the lookup
 * function handed to its entry symbol. Nothing here is C++; both the binding layer
 * (binding/) and the simulated engine (testhost/) include it.
 *
 * Builtin sizes on a 64-bit, single-precision build:
 *   Variant 24; String, StringName, Array, Dictionary, RID 8; Callable, Signal 16;
 *   every packed array 16; Vector3i 12; bool 1; int 8 (int64_t); float 8 (double);
 *   Object (in pointer calls) is a pointer to the object pointer.
 */
#ifndef QGD_INTERFACE_H
#define QGD_INTERFACE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- sizes ------------------------------------------------------------------------------ */

#define QGD_VARIANT_SIZE 24
#define QGD_STRING_SIZE 8
#define QGD_STRING_NAME_SIZE 8
#define QGD_ARRAY_SIZE 8
#define QGD_DICTIONARY_SIZE 8
#define QGD_RID_SIZE 8
#define QGD_CALLABLE_SIZE 16
#define QGD_SIGNAL_SIZE 16
#define QGD_PACKED_ARRAY_SIZE 16
#define QGD_VECTOR3I_SIZE 12

/* ---- opaque pointers -------------------------------------------------------------------- */

typedef void *qgd_variant_ptr;
typedef const void *qgd_const_variant_ptr;
typedef void *qgd_uninit_variant_ptr;
typedef void *qgd_string_name_ptr;
typedef const void *qgd_const_string_name_ptr;
typedef void *qgd_uninit_string_name_ptr;
typedef void *qgd_string_ptr;
typedef const void *qgd_const_string_ptr;
typedef void *qgd_uninit_string_ptr;
typedef void *qgd_object_ptr;
typedef const void *qgd_const_object_ptr;
typedef void *qgd_type_ptr; /* storage of one builtin type, or a pointer to an object pointer */
typedef const void *qgd_const_type_ptr;
typedef void *qgd_uninit_type_ptr;
typedef void *qgd_ref_ptr; /* storage of a Ref<T> (one object pointer) in pointer calls */
typedef const void *qgd_const_ref_ptr;
typedef void *qgd_class_instance_ptr; /* the extension's own instance data */
typedef void *qgd_library_ptr;        /* the library handle the engine gives the entry point */

typedef uint8_t qgd_bool;
typedef int64_t qgd_int;
typedef uint64_t qgd_object_id;

/* ---- enums -------------------------------------------------------------------------------- */

typedef enum {
  QGD_TYPE_NIL = 0,
  QGD_TYPE_BOOL = 1,
  QGD_TYPE_INT = 2,
  QGD_TYPE_FLOAT = 3,
  QGD_TYPE_STRING = 4,
  QGD_TYPE_VECTOR2 = 5,
  QGD_TYPE_VECTOR2I = 6,
  QGD_TYPE_RECT2 = 7,
  QGD_TYPE_RECT2I = 8,
  QGD_TYPE_VECTOR3 = 9,
  QGD_TYPE_VECTOR3I = 10,
  QGD_TYPE_TRANSFORM2D = 11,
  QGD_TYPE_VECTOR4 = 12,
  QGD_TYPE_VECTOR4I = 13,
  QGD_TYPE_PLANE = 14,
  QGD_TYPE_QUATERNION = 15,
  QGD_TYPE_AABB = 16,
  QGD_TYPE_BASIS = 17,
  QGD_TYPE_TRANSFORM3D = 18,
  QGD_TYPE_PROJECTION = 19,
  QGD_TYPE_COLOR = 20,
  QGD_TYPE_STRING_NAME = 21,
  QGD_TYPE_NODE_PATH = 22,
  QGD_TYPE_RID = 23,
  QGD_TYPE_OBJECT = 24,
  QGD_TYPE_CALLABLE = 25,
  QGD_TYPE_SIGNAL = 26,
  QGD_TYPE_DICTIONARY = 27,
  QGD_TYPE_ARRAY = 28,
  QGD_TYPE_PACKED_BYTE_ARRAY = 29,
  QGD_TYPE_PACKED_INT32_ARRAY = 30,
  QGD_TYPE_PACKED_INT64_ARRAY = 31,
  QGD_TYPE_PACKED_FLOAT32_ARRAY = 32,
  QGD_TYPE_PACKED_FLOAT64_ARRAY = 33,
  QGD_TYPE_PACKED_STRING_ARRAY = 34,
  QGD_TYPE_PACKED_VECTOR2_ARRAY = 35,
  QGD_TYPE_PACKED_VECTOR3_ARRAY = 36,
  QGD_TYPE_PACKED_COLOR_ARRAY = 37,
  QGD_TYPE_PACKED_VECTOR4_ARRAY = 38,
  QGD_TYPE_MAX = 39
} qgd_variant_type;

typedef enum {
  QGD_OP_EQUAL = 0,
  QGD_OP_NOT_EQUAL = 1,
  QGD_OP_LESS = 2,
  QGD_OP_LESS_EQUAL = 3,
  QGD_OP_GREATER = 4,
  QGD_OP_GREATER_EQUAL = 5,
  QGD_OP_ADD = 6,
  QGD_OP_SUBTRACT = 7,
  QGD_OP_MULTIPLY = 8,
  QGD_OP_DIVIDE = 9,
  QGD_OP_NEGATE = 10,
  QGD_OP_POSITIVE = 11,
  QGD_OP_MODULE = 12,
  QGD_OP_POWER = 13,
  QGD_OP_SHIFT_LEFT = 14,
  QGD_OP_SHIFT_RIGHT = 15,
  QGD_OP_BIT_AND = 16,
  QGD_OP_BIT_OR = 17,
  QGD_OP_BIT_XOR = 18,
  QGD_OP_BIT_NEGATE = 19,
  QGD_OP_AND = 20,
  QGD_OP_OR = 21,
  QGD_OP_XOR = 22,
  QGD_OP_NOT = 23,
  QGD_OP_IN = 24,
  QGD_OP_MAX = 25
} qgd_variant_operator;

typedef enum {
  QGD_CALL_OK = 0,
  QGD_CALL_ERROR_INVALID_METHOD = 1,
  QGD_CALL_ERROR_INVALID_ARGUMENT = 2,   /* argument = 0-based index, expected = variant type */
  QGD_CALL_ERROR_TOO_MANY_ARGUMENTS = 3, /* expected = number of parameters */
  QGD_CALL_ERROR_TOO_FEW_ARGUMENTS = 4,  /* expected = number of parameters */
  QGD_CALL_ERROR_INSTANCE_IS_NULL = 5,
  QGD_CALL_ERROR_METHOD_NOT_CONST = 6
} qgd_call_error_type;

typedef struct {
  qgd_call_error_type error;
  int32_t argument;
  int32_t expected;
} qgd_call_error;

typedef enum {
  QGD_INIT_CORE = 0,
  QGD_INIT_SERVERS = 1,
  QGD_INIT_SCENE = 2,
  QGD_INIT_EDITOR = 3,
  QGD_INIT_MAX = 4
} qgd_init_level;

/* Method flags: NORMAL 1, EDITOR 2, CONST 4, VIRTUAL 8, VARARG 16, STATIC 32. */
typedef enum {
  QGD_METHOD_FLAG_NORMAL = 1,
  QGD_METHOD_FLAG_EDITOR = 2,
  QGD_METHOD_FLAG_CONST = 4,
  QGD_METHOD_FLAG_VIRTUAL = 8,
  QGD_METHOD_FLAG_VARARG = 16,
  QGD_METHOD_FLAG_STATIC = 32,
  QGD_METHOD_FLAGS_DEFAULT = QGD_METHOD_FLAG_NORMAL
} qgd_method_flags;

typedef enum {
  QGD_ARG_META_NONE = 0,
  QGD_ARG_META_INT_IS_INT8 = 1,
  QGD_ARG_META_INT_IS_INT16 = 2,
  QGD_ARG_META_INT_IS_INT32 = 3,
  QGD_ARG_META_INT_IS_INT64 = 4,
  QGD_ARG_META_INT_IS_UINT8 = 5,
  QGD_ARG_META_INT_IS_UINT16 = 6,
  QGD_ARG_META_INT_IS_UINT32 = 7,
  QGD_ARG_META_INT_IS_UINT64 = 8,
  QGD_ARG_META_REAL_IS_FLOAT = 9,
  QGD_ARG_META_REAL_IS_DOUBLE = 10,
  QGD_ARG_META_INT_IS_CHAR16 = 11,
  QGD_ARG_META_INT_IS_CHAR32 = 12,
  QGD_ARG_META_OBJECT_IS_REQUIRED = 13
} qgd_arg_metadata;

/* Property hints and usage flags used by this project (the engine defines more). */
enum {
  QGD_HINT_NONE = 0,
  QGD_HINT_RANGE = 1,
  QGD_HINT_ENUM = 2,
  QGD_HINT_FLAGS = 6,
  QGD_HINT_RESOURCE_TYPE = 17,
  QGD_HINT_TYPE_STRING = 23,
  QGD_HINT_INT_IS_OBJECTID = 29,
  QGD_HINT_ARRAY_TYPE = 31
};
enum {
  QGD_USAGE_NONE = 0,
  QGD_USAGE_STORAGE = 2,
  QGD_USAGE_EDITOR = 4,
  QGD_USAGE_INTERNAL = 8,
  QGD_USAGE_SCRIPT_VARIABLE = 4096,
  QGD_USAGE_CLASS_IS_ENUM = 65536,
  QGD_USAGE_NIL_IS_VARIANT = 131072,
  QGD_USAGE_READ_ONLY = 268435456,
  QGD_USAGE_DEFAULT = 6
};

/* Object notifications the project relies on. */
enum {
  QGD_NOTIFICATION_POSTINITIALIZE = 0,
  QGD_NOTIFICATION_PREDELETE = 1,
  QGD_NOTIFICATION_ENTER_TREE = 10,
  QGD_NOTIFICATION_EXIT_TREE = 11,
  QGD_NOTIFICATION_READY = 13,
  QGD_NOTIFICATION_PROCESS = 17,
  QGD_NOTIFICATION_INTERNAL_PROCESS = 25
};

/* ---- builtin function pointers ---------------------------------------------------------- */

typedef void (*qgd_variant_from_type_fn)(qgd_uninit_variant_ptr r_dest, qgd_type_ptr p_src);
typedef void (*qgd_type_from_variant_fn)(qgd_uninit_type_ptr r_dest, qgd_variant_ptr p_src);
typedef void (*qgd_ptr_operator_fn)(qgd_const_type_ptr p_left, qgd_const_type_ptr p_right,
                                    qgd_type_ptr r_result);
typedef void (*qgd_ptr_constructor_fn)(qgd_uninit_type_ptr r_base, const qgd_const_type_ptr *p_args);
typedef void (*qgd_ptr_destructor_fn)(qgd_type_ptr p_base);

/* ---- classes ------------------------------------------------------------------------------ */

typedef struct {
  qgd_variant_type type;
  qgd_string_name_ptr name;
  qgd_string_name_ptr class_name;
  uint32_t hint;
  qgd_string_ptr hint_string;
  uint32_t usage;
} qgd_property_info;

typedef struct {
  qgd_string_name_ptr name;
  qgd_property_info return_value;
  uint32_t flags;
  int32_t id;
  uint32_t argument_count;
  qgd_property_info *arguments;
  uint32_t default_argument_count;
  qgd_variant_ptr *default_arguments;
} qgd_method_info;

typedef qgd_bool (*qgd_class_set_fn)(qgd_class_instance_ptr p_instance, qgd_const_string_name_ptr p_name,
                                     qgd_const_variant_ptr p_value);
typedef qgd_bool (*qgd_class_get_fn)(qgd_class_instance_ptr p_instance, qgd_const_string_name_ptr p_name,
                                     qgd_variant_ptr r_ret);
typedef const qgd_property_info *(*qgd_class_get_property_list_fn)(qgd_class_instance_ptr p_instance,
                                                                   uint32_t *r_count);
typedef void (*qgd_class_free_property_list_fn)(qgd_class_instance_ptr p_instance,
                                                const qgd_property_info *p_list, uint32_t p_count);
typedef qgd_bool (*qgd_class_property_can_revert_fn)(qgd_class_instance_ptr p_instance,
                                                     qgd_const_string_name_ptr p_name);
typedef qgd_bool (*qgd_class_property_get_revert_fn)(qgd_class_instance_ptr p_instance,
                                                     qgd_const_string_name_ptr p_name, qgd_variant_ptr r_ret);
typedef qgd_bool (*qgd_class_validate_property_fn)(qgd_class_instance_ptr p_instance,
                                                   qgd_property_info *p_property);
/* p_reversed is true for notifications sent in reverse order (PREDELETE). */
typedef void (*qgd_class_notification_fn)(qgd_class_instance_ptr p_instance, int32_t p_what,
                                          qgd_bool p_reversed);
typedef void (*qgd_class_to_string_fn)(qgd_class_instance_ptr p_instance, qgd_bool *r_is_valid,
                                       qgd_string_ptr p_out);
typedef void (*qgd_class_reference_fn)(qgd_class_instance_ptr p_instance);
typedef void (*qgd_class_unreference_fn)(qgd_class_instance_ptr p_instance);
/* Engine virtual methods are called with pointer-call arguments. */
typedef void (*qgd_class_call_virtual_fn)(qgd_class_instance_ptr p_instance, const qgd_const_type_ptr *p_args,
                                          qgd_type_ptr r_ret);
/* Builds the native base (classdb_construct_object2), attaches the instance (object_set_instance)
 * and the binding, and sends POSTINITIALIZE through the object when the flag is true.
 * A RefCounted object made here starts with no owner: the first Variant or Ref that takes it
 * initializes its reference count. */
typedef qgd_object_ptr (*qgd_class_create_instance_fn)(void *p_class_userdata,
                                                       qgd_bool p_notify_postinitialize);
typedef void (*qgd_class_free_instance_fn)(void *p_class_userdata, qgd_class_instance_ptr p_instance);
typedef qgd_class_instance_ptr (*qgd_class_recreate_instance_fn)(void *p_class_userdata,
                                                                 qgd_object_ptr p_object);
typedef qgd_class_call_virtual_fn (*qgd_class_get_virtual_fn)(void *p_class_userdata,
                                                              qgd_const_string_name_ptr p_name,
                                                              uint32_t p_hash);
typedef void *(*qgd_class_get_virtual_call_data_fn)(void *p_class_userdata, qgd_const_string_name_ptr p_name,
                                                    uint32_t p_hash);
typedef void (*qgd_class_call_virtual_with_data_fn)(qgd_class_instance_ptr p_instance,
                                                    qgd_const_string_name_ptr p_name,
                                                    void *p_virtual_call_userdata,
                                                    const qgd_const_type_ptr *p_args, qgd_type_ptr r_ret);

/* The creation info of classdb_register_extension_class5 (layout version 4). */
typedef struct {
  qgd_bool is_virtual;
  qgd_bool is_abstract;
  qgd_bool is_exposed;
  qgd_bool is_runtime;
  qgd_const_string_ptr icon_path;
  qgd_class_set_fn set_func;
  qgd_class_get_fn get_func;
  qgd_class_get_property_list_fn get_property_list_func;
  qgd_class_free_property_list_fn free_property_list_func;
  qgd_class_property_can_revert_fn property_can_revert_func;
  qgd_class_property_get_revert_fn property_get_revert_func;
  qgd_class_validate_property_fn validate_property_func;
  qgd_class_notification_fn notification_func;
  qgd_class_to_string_fn to_string_func;
  qgd_class_reference_fn reference_func;
  qgd_class_unreference_fn unreference_func;
  qgd_class_create_instance_fn create_instance_func; /* mandatory unless abstract/virtual */
  qgd_class_free_instance_fn free_instance_func;     /* mandatory */
  qgd_class_recreate_instance_fn recreate_instance_func;
  qgd_class_get_virtual_fn get_virtual_func;
  qgd_class_get_virtual_call_data_fn get_virtual_call_data_func;
  qgd_class_call_virtual_with_data_fn call_virtual_with_data_func;
  void *class_userdata;
} qgd_class_creation_info4;

typedef void (*qgd_method_call_fn)(void *p_method_userdata, qgd_class_instance_ptr p_instance,
                                   const qgd_const_variant_ptr *p_args, qgd_int p_argument_count,
                                   qgd_variant_ptr r_return, qgd_call_error *r_error);
/* Pointer call: each argument points at the storage of its type (int64_t, double, qgd_bool,
 * String storage, ..., a pointer to the object pointer for Object); r_ret likewise, already
 * constructed by the caller for builtin types. */
typedef void (*qgd_method_ptrcall_fn)(void *p_method_userdata, qgd_class_instance_ptr p_instance,
                                      const qgd_const_type_ptr *p_args, qgd_type_ptr r_ret);

typedef struct {
  qgd_string_name_ptr name;
  void *method_userdata;
  qgd_method_call_fn call_func;
  qgd_method_ptrcall_fn ptrcall_func;
  uint32_t method_flags;
  qgd_bool has_return_value;
  qgd_property_info *return_value_info;
  qgd_arg_metadata return_value_metadata;
  uint32_t argument_count;
  qgd_property_info *arguments_info;
  qgd_arg_metadata *arguments_metadata;
  uint32_t default_argument_count;
  qgd_variant_ptr *default_arguments; /* defaults of the last arguments */
} qgd_class_method_info;

/* A virtual method that scripts may override (flags normally NORMAL|VIRTUAL = 9). The engine
 * reads it whole on registration in editor and debug builds. */
typedef struct {
  qgd_string_name_ptr name;
  uint32_t method_flags;
  qgd_property_info return_value;
  qgd_arg_metadata return_value_metadata;
  uint32_t argument_count;
  qgd_property_info *arguments;
  qgd_arg_metadata *arguments_metadata;
} qgd_class_virtual_method_info;

/* ---- instance bindings -------------------------------------------------------------------- */

typedef void *(*qgd_binding_create_fn)(void *p_token, void *p_instance);
typedef void (*qgd_binding_free_fn)(void *p_token, void *p_instance, void *p_binding);
typedef qgd_bool (*qgd_binding_reference_fn)(void *p_token, void *p_binding, qgd_bool p_reference);

typedef struct {
  qgd_binding_create_fn create_callback;
  qgd_binding_free_fn free_callback;
  qgd_binding_reference_fn reference_callback;
} qgd_binding_callbacks;

/* ---- custom callables --------------------------------------------------------------------- */

typedef void (*qgd_callable_call_fn)(void *p_userdata, const qgd_const_variant_ptr *p_args,
                                     qgd_int p_argument_count, qgd_variant_ptr r_return,
                                     qgd_call_error *r_error);
typedef qgd_bool (*qgd_callable_is_valid_fn)(void *p_userdata);
/* Runs when the last copy of the callable is destroyed, on whichever thread that happens. */
typedef void (*qgd_callable_free_fn)(void *p_userdata);
typedef uint32_t (*qgd_callable_hash_fn)(void *p_userdata);
typedef qgd_bool (*qgd_callable_equal_fn)(void *p_userdata_a, void *p_userdata_b);
typedef qgd_bool (*qgd_callable_less_than_fn)(void *p_userdata_a, void *p_userdata_b);
typedef void (*qgd_callable_to_string_fn)(void *p_userdata, qgd_bool *r_is_valid, qgd_string_ptr r_out);
typedef qgd_int (*qgd_callable_get_argument_count_fn)(void *p_userdata, qgd_bool *r_is_valid);

typedef struct {
  void *callable_userdata;
  void *token; /* the library handle */
  qgd_object_id object_id;
  qgd_callable_call_fn call_func;
  qgd_callable_is_valid_fn is_valid_func;
  qgd_callable_free_fn free_func;
  qgd_callable_hash_fn hash_func;
  qgd_callable_equal_fn equal_func;
  qgd_callable_less_than_fn less_than_func;
  qgd_callable_to_string_fn to_string_func; /* its text is the callable's name */
  qgd_callable_get_argument_count_fn get_argument_count_func;
} qgd_callable_custom_info2;

/* ---- entry and main loop ------------------------------------------------------------------- */

typedef struct {
  qgd_init_level minimum_initialization_level;
  void *userdata;
  void (*initialize)(void *userdata, qgd_init_level p_level);
  void (*deinitialize)(void *userdata, qgd_init_level p_level);
} qgd_initialization;

typedef void (*qgd_interface_fn)(void);
typedef qgd_interface_fn (*qgd_get_proc_address_fn)(const char *p_function_name);
/* The signature of the exported entry symbol. */
typedef qgd_bool (*qgd_entry_fn)(qgd_get_proc_address_fn p_get_proc_address, qgd_library_ptr p_library,
                                 qgd_initialization *r_initialization);

typedef void (*qgd_main_loop_startup_fn)(void);
typedef void (*qgd_main_loop_shutdown_fn)(void);
typedef void (*qgd_main_loop_frame_fn)(void);

typedef struct {
  qgd_main_loop_startup_fn startup_func;   /* after the main loop is set up */
  qgd_main_loop_shutdown_fn shutdown_func; /* before the main loop is torn down */
  qgd_main_loop_frame_fn frame_func;       /* once per frame, after every node's process */
} qgd_main_loop_callbacks;

/* ---- the interface functions, each looked up by the name in its comment -------------------- */

/* "print_error", "print_warning", "print_script_error" */
typedef void (*qgd_print_fn)(const char *p_description, const char *p_function, const char *p_file,
                             int32_t p_line, qgd_bool p_editor_notify);
/* "print_error_with_message", "print_warning_with_message" */
typedef void (*qgd_print_with_message_fn)(const char *p_description, const char *p_message,
                                          const char *p_function, const char *p_file, int32_t p_line,
                                          qgd_bool p_editor_notify);

/* "variant_new_copy" */
typedef void (*qgd_variant_new_copy_fn)(qgd_uninit_variant_ptr r_dest, qgd_const_variant_ptr p_src);
/* "variant_new_nil" */
typedef void (*qgd_variant_new_nil_fn)(qgd_uninit_variant_ptr r_dest);
/* "variant_destroy" */
typedef void (*qgd_variant_destroy_fn)(qgd_variant_ptr p_self);
/* "variant_call": calls a method by name on the value: a builtin method of the value's type, or,
 * on an object, Object::call (the script first, then bound methods, extension methods included). */
typedef void (*qgd_variant_call_fn)(qgd_variant_ptr p_self, qgd_const_string_name_ptr p_method,
                                    const qgd_const_variant_ptr *p_args, qgd_int p_argument_count,
                                    qgd_uninit_variant_ptr r_return, qgd_call_error *r_error);
/* "variant_call_static" */
typedef void (*qgd_variant_call_static_fn)(qgd_variant_type p_type, qgd_const_string_name_ptr p_method,
                                           const qgd_const_variant_ptr *p_args, qgd_int p_argument_count,
                                           qgd_uninit_variant_ptr r_return, qgd_call_error *r_error);
/* "variant_evaluate" */
typedef void (*qgd_variant_evaluate_fn)(qgd_variant_operator p_op, qgd_const_variant_ptr p_a,
                                        qgd_const_variant_ptr p_b, qgd_uninit_variant_ptr r_return,
                                        qgd_bool *r_valid);
/* "variant_get_type" */
typedef qgd_variant_type (*qgd_variant_get_type_fn)(qgd_const_variant_ptr p_self);
/* "variant_booleanize" */
typedef qgd_bool (*qgd_variant_booleanize_fn)(qgd_const_variant_ptr p_self);
/* "variant_stringify" (r_ret is a constructed String) */
typedef void (*qgd_variant_stringify_fn)(qgd_const_variant_ptr p_self, qgd_string_ptr r_ret);
/* "variant_hash" */
typedef qgd_int (*qgd_variant_hash_fn)(qgd_const_variant_ptr p_self);
/* "variant_get_object_instance_id": the stored id, also when the object is gone */
typedef qgd_object_id (*qgd_variant_get_object_instance_id_fn)(qgd_const_variant_ptr p_self);
/* "variant_can_convert_strict" */
typedef qgd_bool (*qgd_variant_can_convert_fn)(qgd_variant_type p_from, qgd_variant_type p_to);
/* "variant_get_type_name" */
typedef void (*qgd_variant_get_type_name_fn)(qgd_variant_type p_type, qgd_uninit_string_ptr r_name);
/* "get_variant_from_type_constructor" */
typedef qgd_variant_from_type_fn (*qgd_get_variant_from_type_constructor_fn)(qgd_variant_type p_type);
/* "get_variant_to_type_constructor" */
typedef qgd_type_from_variant_fn (*qgd_get_variant_to_type_constructor_fn)(qgd_variant_type p_type);
/* "variant_get_ptr_operator_evaluator" */
typedef qgd_ptr_operator_fn (*qgd_variant_get_ptr_operator_evaluator_fn)(qgd_variant_operator p_operator,
                                                                         qgd_variant_type p_type_a,
                                                                         qgd_variant_type p_type_b);
/* clang-format off */
/* "variant_get_ptr_constructor". Constructor indices used by this project:
 *   STRING: 0 empty, 1 copy, 2 from StringName
 *   STRING_NAME: 0 empty, 1 copy, 2 from String
 *   ARRAY: 0 empty, 1 copy (shares the store), 2 typed (base Array, int type, StringName class, Variant script)
 *   DICTIONARY: 0 empty, 1 copy (shares the store)
 *   CALLABLE: 0 null, 1 copy, 2 (Object, StringName method)
 *   SIGNAL: 0 null, 1 copy, 2 (Object, StringName signal)
 *   RID: 0 empty, 1 copy
 *   PACKED_*_ARRAY: 0 empty, 1 copy, 2 from Array
 *   VECTOR3I: 0 zero, 1 copy, 3 (int x, int y, int z) */
/* clang-format on */
typedef qgd_ptr_constructor_fn (*qgd_variant_get_ptr_constructor_fn)(qgd_variant_type p_type,
                                                                     int32_t p_constructor);
/* "variant_get_ptr_destructor" (null for types without one) */
typedef qgd_ptr_destructor_fn (*qgd_variant_get_ptr_destructor_fn)(qgd_variant_type p_type);

/* "string_new_with_utf8_chars_and_len2": returns 0 on success, else the count of bad bytes */
typedef qgd_int (*qgd_string_new_with_utf8_chars_and_len2_fn)(qgd_uninit_string_ptr r_dest,
                                                              const char *p_contents, qgd_int p_size);
/* "string_to_utf8_chars": writes at most p_max_write_length bytes (no terminator) and returns the
 * full length in bytes; r_text may be null to ask for the length. */
typedef qgd_int (*qgd_string_to_utf8_chars_fn)(qgd_const_string_ptr p_self, char *r_text,
                                               qgd_int p_max_write_length);
/* "string_name_new_with_utf8_chars_and_len" */
typedef void (*qgd_string_name_new_with_utf8_chars_and_len_fn)(qgd_uninit_string_name_ptr r_dest,
                                                               const char *p_contents, qgd_int p_size);

/* "array_operator_index" / "array_operator_index_const": the element's Variant, null when out of range */
typedef qgd_variant_ptr (*qgd_array_operator_index_fn)(qgd_type_ptr p_self, qgd_int p_index);
typedef qgd_variant_ptr (*qgd_array_operator_index_const_fn)(qgd_const_type_ptr p_self, qgd_int p_index);
/* "array_set_typed": only while the array is empty */
typedef void (*qgd_array_set_typed_fn)(qgd_type_ptr p_self, qgd_variant_type p_type,
                                       qgd_const_string_name_ptr p_class_name,
                                       qgd_const_variant_ptr p_script);
/* "dictionary_operator_index": the value for the key, inserted as nil when absent.
 * "dictionary_operator_index_const": the value; never null: for an absent key the engine prints
 * an error and returns one shared nil. Ask variant_has_key first. */
typedef qgd_variant_ptr (*qgd_dictionary_operator_index_fn)(qgd_type_ptr p_self, qgd_const_variant_ptr p_key);
typedef qgd_variant_ptr (*qgd_dictionary_operator_index_const_fn)(qgd_const_type_ptr p_self,
                                                                  qgd_const_variant_ptr p_key);
/* "packed_byte_array_operator_index" / "packed_byte_array_operator_index_const" */
typedef uint8_t *(*qgd_packed_byte_array_operator_index_fn)(qgd_type_ptr p_self, qgd_int p_index);
typedef const uint8_t *(*qgd_packed_byte_array_operator_index_const_fn)(qgd_const_type_ptr p_self,
                                                                        qgd_int p_index);

/* "object_destroy": deletes a non-RefCounted object (the full deletion path) */
typedef void (*qgd_object_destroy_fn)(qgd_object_ptr p_object);
/* "global_get_singleton": prints an error and returns null for an unknown name */
typedef qgd_object_ptr (*qgd_global_get_singleton_fn)(qgd_const_string_name_ptr p_name);
/* "object_get_instance_binding" */
typedef void *(*qgd_object_get_instance_binding_fn)(qgd_object_ptr p_object, void *p_token,
                                                    const qgd_binding_callbacks *p_callbacks);
/* "object_set_instance_binding" */
typedef void (*qgd_object_set_instance_binding_fn)(qgd_object_ptr p_object, void *p_token, void *p_binding,
                                                   const qgd_binding_callbacks *p_callbacks);
/* "object_free_instance_binding" */
typedef void (*qgd_object_free_instance_binding_fn)(qgd_object_ptr p_object, void *p_token);
/* "object_set_instance": attaches the extension instance of class p_classname to the object */
typedef void (*qgd_object_set_instance_fn)(qgd_object_ptr p_object, qgd_const_string_name_ptr p_classname,
                                           qgd_class_instance_ptr p_instance);
/* "object_get_class_name": writes the class name (an uninitialized StringName) */
typedef qgd_bool (*qgd_object_get_class_name_fn)(qgd_const_object_ptr p_object, qgd_library_ptr p_library,
                                                 qgd_uninit_string_name_ptr r_class_name);
/* "object_cast_to": the object when it is of the class of the tag (or derives from it), else null */
typedef qgd_object_ptr (*qgd_object_cast_to_fn)(qgd_const_object_ptr p_object, void *p_class_tag);
/* "object_get_instance_from_id": any thread; nothing keeps the object alive afterwards */
typedef qgd_object_ptr (*qgd_object_get_instance_from_id_fn)(qgd_object_id p_instance_id);
/* "object_get_instance_id" */
typedef qgd_object_id (*qgd_object_get_instance_id_fn)(qgd_const_object_ptr p_object);
/* "object_has_script_method" */
typedef qgd_bool (*qgd_object_has_script_method_fn)(qgd_const_object_ptr p_object,
                                                    qgd_const_string_name_ptr p_method);
/* "object_call_script_method" */
typedef void (*qgd_object_call_script_method_fn)(qgd_object_ptr p_object, qgd_const_string_name_ptr p_method,
                                                 const qgd_const_variant_ptr *p_args,
                                                 qgd_int p_argument_count, qgd_uninit_variant_ptr r_return,
                                                 qgd_call_error *r_error);
/* "ref_get_object" / "ref_set_object": the object pointer in a Ref's pointer-call storage */
typedef qgd_object_ptr (*qgd_ref_get_object_fn)(qgd_const_ref_ptr p_ref);
typedef void (*qgd_ref_set_object_fn)(qgd_ref_ptr p_ref, qgd_object_ptr p_object);

/* "callable_custom_create2" */
typedef void (*qgd_callable_custom_create2_fn)(qgd_uninit_type_ptr r_callable,
                                               qgd_callable_custom_info2 *p_info);
/* "callable_custom_get_userdata": the userdata when the callable is custom and made with p_token */
typedef void *(*qgd_callable_custom_get_userdata_fn)(qgd_type_ptr p_callable, void *p_token);

/* "classdb_construct_object2": the object of an engine class, without POSTINITIALIZE */
typedef qgd_object_ptr (*qgd_classdb_construct_object2_fn)(qgd_const_string_name_ptr p_classname);
/* "classdb_get_class_tag" */
typedef void *(*qgd_classdb_get_class_tag_fn)(qgd_const_string_name_ptr p_classname);
/* "classdb_register_extension_class5" */
typedef void (*qgd_classdb_register_extension_class5_fn)(qgd_library_ptr p_library,
                                                         qgd_const_string_name_ptr p_class_name,
                                                         qgd_const_string_name_ptr p_parent_class_name,
                                                         const qgd_class_creation_info4 *p_info);
/* "classdb_register_extension_class_method" */
typedef void (*qgd_classdb_register_extension_class_method_fn)(qgd_library_ptr p_library,
                                                               qgd_const_string_name_ptr p_class_name,
                                                               const qgd_class_method_info *p_method_info);
/* "classdb_register_extension_class_virtual_method" */
typedef void (*qgd_classdb_register_extension_class_virtual_method_fn)(
    qgd_library_ptr p_library, qgd_const_string_name_ptr p_class_name,
    const qgd_class_virtual_method_info *p_info);
/* "classdb_register_extension_class_integer_constant" */
typedef void (*qgd_classdb_register_extension_class_integer_constant_fn)(
    qgd_library_ptr p_library, qgd_const_string_name_ptr p_class_name, qgd_const_string_name_ptr p_enum_name,
    qgd_const_string_name_ptr p_constant_name, qgd_int p_constant_value, qgd_bool p_is_bitfield);
/* "classdb_register_extension_class_property" */
typedef void (*qgd_classdb_register_extension_class_property_fn)(qgd_library_ptr p_library,
                                                                 qgd_const_string_name_ptr p_class_name,
                                                                 const qgd_property_info *p_info,
                                                                 qgd_const_string_name_ptr p_setter,
                                                                 qgd_const_string_name_ptr p_getter);
/* "classdb_register_extension_class_signal" */
typedef void (*qgd_classdb_register_extension_class_signal_fn)(qgd_library_ptr p_library,
                                                               qgd_const_string_name_ptr p_class_name,
                                                               qgd_const_string_name_ptr p_signal_name,
                                                               const qgd_property_info *p_argument_info,
                                                               qgd_int p_argument_count);
/* "classdb_unregister_extension_class" */
typedef void (*qgd_classdb_unregister_extension_class_fn)(qgd_library_ptr p_library,
                                                          qgd_const_string_name_ptr p_class_name);

/* "editor_help_load_xml_from_utf8_chars_and_len" */
typedef void (*qgd_editor_help_load_xml_from_utf8_chars_and_len_fn)(const char *p_data, qgd_int p_size);

/* "register_main_loop_callbacks" */
typedef void (*qgd_register_main_loop_callbacks_fn)(qgd_library_ptr p_library,
                                                    const qgd_main_loop_callbacks *p_callbacks);

/* "variant_has_key": whether the key is present (r_valid false when the value has no keys) */
typedef qgd_bool (*qgd_variant_has_key_fn)(qgd_const_variant_ptr p_self, qgd_const_variant_ptr p_key,
                                           qgd_bool *r_valid);
/* "variant_get_keyed": the value for the key; r_valid false (and r_ret nil) when it is absent */
typedef void (*qgd_variant_get_keyed_fn)(qgd_const_variant_ptr p_self, qgd_const_variant_ptr p_key,
                                         qgd_uninit_variant_ptr r_ret, qgd_bool *r_valid);

#ifdef __cplusplus
}
#endif

/* ---- the layout of every struct above on a 64-bit build, as the 4.6 interface describes it -- */

#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
#ifdef __cplusplus
#define QGD_LAYOUT_ASSERT(condition) static_assert(condition, #condition)
#else
#define QGD_LAYOUT_ASSERT(condition) _Static_assert(condition, #condition)
#endif
#define QGD_FIELD_AT(type, field, offset) QGD_LAYOUT_ASSERT(offsetof(type, field) == (offset))

QGD_LAYOUT_ASSERT(sizeof(qgd_call_error) == 12);
QGD_FIELD_AT(qgd_call_error, error, 0);
QGD_FIELD_AT(qgd_call_error, argument, 4);
QGD_FIELD_AT(qgd_call_error, expected, 8);

QGD_LAYOUT_ASSERT(sizeof(qgd_property_info) == 48);
QGD_FIELD_AT(qgd_property_info, type, 0);
QGD_FIELD_AT(qgd_property_info, name, 8);
QGD_FIELD_AT(qgd_property_info, class_name, 16);
QGD_FIELD_AT(qgd_property_info, hint, 24);
QGD_FIELD_AT(qgd_property_info, hint_string, 32);
QGD_FIELD_AT(qgd_property_info, usage, 40);

QGD_LAYOUT_ASSERT(sizeof(qgd_method_info) == 96);
QGD_FIELD_AT(qgd_method_info, name, 0);
QGD_FIELD_AT(qgd_method_info, return_value, 8);
QGD_FIELD_AT(qgd_method_info, flags, 56);
QGD_FIELD_AT(qgd_method_info, id, 60);
QGD_FIELD_AT(qgd_method_info, argument_count, 64);
QGD_FIELD_AT(qgd_method_info, arguments, 72);
QGD_FIELD_AT(qgd_method_info, default_argument_count, 80);
QGD_FIELD_AT(qgd_method_info, default_arguments, 88);

QGD_LAYOUT_ASSERT(sizeof(qgd_class_creation_info4) == 160);
QGD_FIELD_AT(qgd_class_creation_info4, is_virtual, 0);
QGD_FIELD_AT(qgd_class_creation_info4, is_abstract, 1);
QGD_FIELD_AT(qgd_class_creation_info4, is_exposed, 2);
QGD_FIELD_AT(qgd_class_creation_info4, is_runtime, 3);
QGD_FIELD_AT(qgd_class_creation_info4, icon_path, 8);
QGD_FIELD_AT(qgd_class_creation_info4, set_func, 16);
QGD_FIELD_AT(qgd_class_creation_info4, get_func, 24);
QGD_FIELD_AT(qgd_class_creation_info4, get_property_list_func, 32);
QGD_FIELD_AT(qgd_class_creation_info4, free_property_list_func, 40);
QGD_FIELD_AT(qgd_class_creation_info4, property_can_revert_func, 48);
QGD_FIELD_AT(qgd_class_creation_info4, property_get_revert_func, 56);
QGD_FIELD_AT(qgd_class_creation_info4, validate_property_func, 64);
QGD_FIELD_AT(qgd_class_creation_info4, notification_func, 72);
QGD_FIELD_AT(qgd_class_creation_info4, to_string_func, 80);
QGD_FIELD_AT(qgd_class_creation_info4, reference_func, 88);
QGD_FIELD_AT(qgd_class_creation_info4, unreference_func, 96);
QGD_FIELD_AT(qgd_class_creation_info4, create_instance_func, 104);
QGD_FIELD_AT(qgd_class_creation_info4, free_instance_func, 112);
QGD_FIELD_AT(qgd_class_creation_info4, recreate_instance_func, 120);
QGD_FIELD_AT(qgd_class_creation_info4, get_virtual_func, 128);
QGD_FIELD_AT(qgd_class_creation_info4, get_virtual_call_data_func, 136);
QGD_FIELD_AT(qgd_class_creation_info4, call_virtual_with_data_func, 144);
QGD_FIELD_AT(qgd_class_creation_info4, class_userdata, 152);

QGD_LAYOUT_ASSERT(sizeof(qgd_class_method_info) == 88);
QGD_FIELD_AT(qgd_class_method_info, name, 0);
QGD_FIELD_AT(qgd_class_method_info, method_userdata, 8);
QGD_FIELD_AT(qgd_class_method_info, call_func, 16);
QGD_FIELD_AT(qgd_class_method_info, ptrcall_func, 24);
QGD_FIELD_AT(qgd_class_method_info, method_flags, 32);
QGD_FIELD_AT(qgd_class_method_info, has_return_value, 36);
QGD_FIELD_AT(qgd_class_method_info, return_value_info, 40);
QGD_FIELD_AT(qgd_class_method_info, return_value_metadata, 48);
QGD_FIELD_AT(qgd_class_method_info, argument_count, 52);
QGD_FIELD_AT(qgd_class_method_info, arguments_info, 56);
QGD_FIELD_AT(qgd_class_method_info, arguments_metadata, 64);
QGD_FIELD_AT(qgd_class_method_info, default_argument_count, 72);
QGD_FIELD_AT(qgd_class_method_info, default_arguments, 80);

QGD_LAYOUT_ASSERT(sizeof(qgd_class_virtual_method_info) == 88);
QGD_FIELD_AT(qgd_class_virtual_method_info, name, 0);
QGD_FIELD_AT(qgd_class_virtual_method_info, method_flags, 8);
QGD_FIELD_AT(qgd_class_virtual_method_info, return_value, 16);
QGD_FIELD_AT(qgd_class_virtual_method_info, return_value_metadata, 64);
QGD_FIELD_AT(qgd_class_virtual_method_info, argument_count, 68);
QGD_FIELD_AT(qgd_class_virtual_method_info, arguments, 72);
QGD_FIELD_AT(qgd_class_virtual_method_info, arguments_metadata, 80);

QGD_LAYOUT_ASSERT(sizeof(qgd_binding_callbacks) == 24);
QGD_FIELD_AT(qgd_binding_callbacks, create_callback, 0);
QGD_FIELD_AT(qgd_binding_callbacks, free_callback, 8);
QGD_FIELD_AT(qgd_binding_callbacks, reference_callback, 16);

QGD_LAYOUT_ASSERT(sizeof(qgd_callable_custom_info2) == 88);
QGD_FIELD_AT(qgd_callable_custom_info2, callable_userdata, 0);
QGD_FIELD_AT(qgd_callable_custom_info2, token, 8);
QGD_FIELD_AT(qgd_callable_custom_info2, object_id, 16);
QGD_FIELD_AT(qgd_callable_custom_info2, call_func, 24);
QGD_FIELD_AT(qgd_callable_custom_info2, is_valid_func, 32);
QGD_FIELD_AT(qgd_callable_custom_info2, free_func, 40);
QGD_FIELD_AT(qgd_callable_custom_info2, hash_func, 48);
QGD_FIELD_AT(qgd_callable_custom_info2, equal_func, 56);
QGD_FIELD_AT(qgd_callable_custom_info2, less_than_func, 64);
QGD_FIELD_AT(qgd_callable_custom_info2, to_string_func, 72);
QGD_FIELD_AT(qgd_callable_custom_info2, get_argument_count_func, 80);

QGD_LAYOUT_ASSERT(sizeof(qgd_initialization) == 32);
QGD_FIELD_AT(qgd_initialization, minimum_initialization_level, 0);
QGD_FIELD_AT(qgd_initialization, userdata, 8);
QGD_FIELD_AT(qgd_initialization, initialize, 16);
QGD_FIELD_AT(qgd_initialization, deinitialize, 24);

QGD_LAYOUT_ASSERT(sizeof(qgd_main_loop_callbacks) == 24);
QGD_FIELD_AT(qgd_main_loop_callbacks, startup_func, 0);
QGD_FIELD_AT(qgd_main_loop_callbacks, shutdown_func, 8);
QGD_FIELD_AT(qgd_main_loop_callbacks, frame_func, 16);

#undef QGD_FIELD_AT
#undef QGD_LAYOUT_ASSERT
#endif /* 64-bit */

#endif /* QGD_INTERFACE_H */
