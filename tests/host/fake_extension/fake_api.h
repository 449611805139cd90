// A tiny extension written straight against the engine's C interface, for testing the host
// without the binding layer. This header is its only face: the interface functions it looked
// up, a few storage helpers, and its event log.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "qgd_interface.h"

namespace fake {

struct Api {
  qgd_print_fn print_error, print_warning;
  qgd_variant_new_copy_fn variant_new_copy;
  qgd_variant_new_nil_fn variant_new_nil;
  qgd_variant_destroy_fn variant_destroy;
  qgd_variant_call_fn variant_call;
  qgd_variant_get_type_fn variant_get_type;
  qgd_variant_stringify_fn variant_stringify;
  qgd_get_variant_from_type_constructor_fn from_type_ctor;
  qgd_get_variant_to_type_constructor_fn to_type_ctor;
  qgd_variant_get_ptr_constructor_fn ptr_constructor;
  qgd_variant_get_ptr_destructor_fn ptr_destructor;
  qgd_string_new_with_utf8_chars_and_len2_fn string_new;
  qgd_string_to_utf8_chars_fn string_to_utf8;
  qgd_string_name_new_with_utf8_chars_and_len_fn string_name_new;
  qgd_object_destroy_fn object_destroy;
  qgd_global_get_singleton_fn global_get_singleton;
  qgd_object_set_instance_binding_fn object_set_instance_binding;
  qgd_object_get_instance_binding_fn object_get_instance_binding;
  qgd_object_set_instance_fn object_set_instance;
  qgd_object_get_instance_id_fn object_get_instance_id;
  qgd_object_get_instance_from_id_fn object_get_instance_from_id;
  qgd_object_cast_to_fn object_cast_to;
  qgd_object_get_class_name_fn object_get_class_name;
  qgd_classdb_get_class_tag_fn classdb_get_class_tag;
  qgd_ref_get_object_fn ref_get_object;
  qgd_ref_set_object_fn ref_set_object;
  qgd_variant_evaluate_fn variant_evaluate;
  qgd_variant_get_ptr_operator_evaluator_fn ptr_operator_evaluator;
  qgd_variant_get_object_instance_id_fn variant_get_object_instance_id;
  qgd_variant_can_convert_fn variant_can_convert_strict;
  qgd_array_operator_index_fn array_operator_index;
  qgd_array_set_typed_fn array_set_typed;
  qgd_dictionary_operator_index_fn dictionary_operator_index;
  qgd_dictionary_operator_index_const_fn dictionary_operator_index_const;
  qgd_variant_has_key_fn variant_has_key;
  qgd_variant_get_keyed_fn variant_get_keyed;
  qgd_packed_byte_array_operator_index_fn packed_byte_array_operator_index;
  qgd_object_has_script_method_fn object_has_script_method;
  qgd_object_call_script_method_fn object_call_script_method;
  qgd_callable_custom_create2_fn callable_custom_create2;
  qgd_callable_custom_get_userdata_fn callable_custom_get_userdata;
  qgd_classdb_construct_object2_fn classdb_construct_object2;
  qgd_classdb_register_extension_class5_fn register_class;
  qgd_classdb_register_extension_class_method_fn register_method;
  qgd_classdb_register_extension_class_virtual_method_fn register_virtual;
  qgd_classdb_register_extension_class_integer_constant_fn register_constant;
  qgd_classdb_register_extension_class_property_fn register_property;
  qgd_classdb_register_extension_class_signal_fn register_signal;
  qgd_classdb_unregister_extension_class_fn unregister_class;
  qgd_editor_help_load_xml_from_utf8_chars_and_len_fn load_docs;
  qgd_register_main_loop_callbacks_fn register_main_loop_callbacks;
};

Api &api();
qgd_library_ptr library();
qgd_get_proc_address_fn proc_address();  // the lookup function the host handed to the entry
bool load_api(qgd_get_proc_address_fn get, qgd_library_ptr library);

// StringName storage.
class Name {
 public:
  explicit Name(std::string_view text);
  ~Name();
  Name(const Name &) = delete;
  Name &operator=(const Name &) = delete;
  void *ptr() { return data_; }
  const void *ptr() const { return data_; }

 private:
  alignas(8) unsigned char data_[QGD_STRING_NAME_SIZE];
};

// String storage.
class Text {
 public:
  explicit Text(std::string_view text = {});
  ~Text();
  Text(const Text &) = delete;
  Text &operator=(const Text &) = delete;
  void *ptr() { return data_; }
  std::string utf8() const;

 private:
  alignas(8) unsigned char data_[QGD_STRING_SIZE];
};

// Variant storage.
class Var {
 public:
  Var();
  Var(std::int64_t v);
  Var(double v);
  Var(std::string_view text);  // String
  Var(const Var &other);
  Var &operator=(const Var &other);
  ~Var();
  static Var object(qgd_object_ptr object);  // a RefCounted one gets a reference, as any Variant
  static Var copy_of(qgd_const_variant_ptr v);
  void *ptr() { return data_; }
  const void *ptr() const { return data_; }
  qgd_variant_type type() const;
  std::int64_t as_int() const;
  double as_float() const;
  std::string text() const;  // stringify
  qgd_object_ptr as_object() const;

 private:
  alignas(8) unsigned char data_[QGD_VARIANT_SIZE];
};

// variant_call with values.
Var call(Var &self, const char *method, std::initializer_list<Var> args = {},
         qgd_call_error *error = nullptr);
// Object::callp on a raw object pointer, without wrapping it in a Variant (which would take a
// reference on a RefCounted object that has no owner yet).
Var callp(qgd_object_ptr object, const char *method, std::initializer_list<Var> args = {},
          qgd_call_error *error = nullptr);

// The event log: every callback of the fake appends a line. Any thread.
void record(std::string line);
std::vector<std::string> events();
void clear_events();
// Lines containing the fragment, in order.
std::vector<std::string> events_with(std::string_view fragment);

struct Counters {
  std::atomic<int> reference_calls{0};
  std::atomic<int> unreference_calls{0};
  std::atomic<int> binding_reference_calls{0};
  std::atomic<int> binding_frees{0};
  std::atomic<int> instances_freed{0};
  std::atomic<int> callables_freed{0};
  std::atomic<std::uint64_t> last_free_thread{0};  // std::hash of the thread id
};
Counters &counters();

// What the entry asks for; tests set it before loading the linked-in entry.
struct Config {
  qgd_init_level minimum_level = QGD_INIT_SCENE;
  bool register_main_loop = true;
  std::atomic<bool> callables_valid{true};  // what the fake's custom callables report
};
Config &config();

// Registration of the fake's classes (fake_classes.cpp).
void register_classes();
void unregister_classes();
void load_class_docs();

std::uint64_t this_thread_hash();

}  // namespace fake

extern "C" {
qgd_bool fake_extension_init(qgd_get_proc_address_fn get, qgd_library_ptr library,
                             qgd_initialization *r_init);
qgd_bool fake_extension_init_refuse(qgd_get_proc_address_fn get, qgd_library_ptr library,
                                    qgd_initialization *r_init);
}
