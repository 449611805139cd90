/*
 * Looks up the engine's C functions by name, keeps them in one table, and builds small owning
 * wrappers for StringName, String and Variant on top of it. load_api has to succeed before a
 * wrapper is created, because their constructors and destructors call through the table. The call
 * helpers turn a method name and a list of values into the engine's pointer form and return the
 * result as a Var. Apart from the table, the code holds process-wide state: an event log guarded
 * by a mutex, a set of counters and the configuration.
 */
#include <functional>
#include <mutex>
#include <thread>

#include "fake_api.h"

namespace fake {

namespace {
// Starts zeroed, so the function pointers are null until load_api fills them.
Api the_api{};
qgd_library_ptr the_library = nullptr;
qgd_get_proc_address_fn the_proc_address = nullptr;

// T is deduced from the table field, so the untyped pointer from the lookup is cast to exactly
// that field's type. The name and the field must match, since the compiler cannot check that
// pairing.
template <typename T>
bool get_fn(qgd_get_proc_address_fn get, const char *name, T &out) {
  out = reinterpret_cast<T>(get(name));
  return out != nullptr;
}
}  // namespace

Api &api() {
  return the_api;
}
qgd_library_ptr library() {
  return the_library;
}
qgd_get_proc_address_fn proc_address() {
  return the_proc_address;
}

// Combining with &= instead of && runs every lookup even after one has failed. A missing function
// leaves null in its field and makes the result false, while the rest of the table is still
// filled. A new entry needs both a field in Api and a line here.
bool load_api(qgd_get_proc_address_fn get, qgd_library_ptr lib) {
  the_library = lib;
  the_proc_address = get;
  Api &a = the_api;
  bool ok = true;
  ok &= get_fn(get, "print_error", a.print_error);
  ok &= get_fn(get, "print_warning", a.print_warning);
  ok &= get_fn(get, "variant_new_copy", a.variant_new_copy);
  ok &= get_fn(get, "variant_new_nil", a.variant_new_nil);
  ok &= get_fn(get, "variant_destroy", a.variant_destroy);
  ok &= get_fn(get, "variant_call", a.variant_call);
  ok &= get_fn(get, "variant_get_type", a.variant_get_type);
  ok &= get_fn(get, "variant_stringify", a.variant_stringify);
  ok &= get_fn(get, "get_variant_from_type_constructor", a.from_type_ctor);
  ok &= get_fn(get, "get_variant_to_type_constructor", a.to_type_ctor);
  ok &= get_fn(get, "variant_get_ptr_constructor", a.ptr_constructor);
  ok &= get_fn(get, "variant_get_ptr_destructor", a.ptr_destructor);
  ok &= get_fn(get, "string_new_with_utf8_chars_and_len2", a.string_new);
  ok &= get_fn(get, "string_to_utf8_chars", a.string_to_utf8);
  ok &= get_fn(get, "string_name_new_with_utf8_chars_and_len", a.string_name_new);
  ok &= get_fn(get, "object_destroy", a.object_destroy);
  ok &= get_fn(get, "global_get_singleton", a.global_get_singleton);
  ok &= get_fn(get, "object_set_instance_binding", a.object_set_instance_binding);
  ok &= get_fn(get, "object_get_instance_binding", a.object_get_instance_binding);
  ok &= get_fn(get, "object_set_instance", a.object_set_instance);
  ok &= get_fn(get, "object_get_instance_id", a.object_get_instance_id);
  ok &= get_fn(get, "object_get_instance_from_id", a.object_get_instance_from_id);
  ok &= get_fn(get, "object_cast_to", a.object_cast_to);
  ok &= get_fn(get, "object_get_class_name", a.object_get_class_name);
  ok &= get_fn(get, "classdb_get_class_tag", a.classdb_get_class_tag);
  ok &= get_fn(get, "ref_get_object", a.ref_get_object);
  ok &= get_fn(get, "ref_set_object", a.ref_set_object);
  ok &= get_fn(get, "variant_evaluate", a.variant_evaluate);
  ok &= get_fn(get, "variant_get_ptr_operator_evaluator", a.ptr_operator_evaluator);
  ok &= get_fn(get, "variant_get_object_instance_id", a.variant_get_object_instance_id);
  ok &= get_fn(get, "variant_can_convert_strict", a.variant_can_convert_strict);
  ok &= get_fn(get, "array_operator_index", a.array_operator_index);
  ok &= get_fn(get, "array_set_typed", a.array_set_typed);
  ok &= get_fn(get, "dictionary_operator_index", a.dictionary_operator_index);
  ok &= get_fn(get, "dictionary_operator_index_const", a.dictionary_operator_index_const);
  ok &= get_fn(get, "variant_has_key", a.variant_has_key);
  ok &= get_fn(get, "variant_get_keyed", a.variant_get_keyed);
  ok &= get_fn(get, "packed_byte_array_operator_index", a.packed_byte_array_operator_index);
  ok &= get_fn(get, "object_has_script_method", a.object_has_script_method);
  ok &= get_fn(get, "object_call_script_method", a.object_call_script_method);
  ok &= get_fn(get, "callable_custom_create2", a.callable_custom_create2);
  ok &= get_fn(get, "callable_custom_get_userdata", a.callable_custom_get_userdata);
  ok &= get_fn(get, "classdb_construct_object2", a.classdb_construct_object2);
  ok &= get_fn(get, "classdb_register_extension_class5", a.register_class);
  ok &= get_fn(get, "classdb_register_extension_class_method", a.register_method);
  ok &= get_fn(get, "classdb_register_extension_class_virtual_method", a.register_virtual);
  ok &= get_fn(get, "classdb_register_extension_class_integer_constant", a.register_constant);
  ok &= get_fn(get, "classdb_register_extension_class_property", a.register_property);
  ok &= get_fn(get, "classdb_register_extension_class_signal", a.register_signal);
  ok &= get_fn(get, "classdb_unregister_extension_class", a.unregister_class);
  ok &= get_fn(get, "editor_help_load_xml_from_utf8_chars_and_len", a.load_docs);
  ok &= get_fn(get, "register_main_loop_callbacks", a.register_main_loop_callbacks);
  return ok;
}

// The length is passed along, so the text does not have to end in a zero byte.
Name::Name(std::string_view text) {
  api().string_name_new(data_, text.data(), static_cast<qgd_int>(text.size()));
}
Name::~Name() {
  api().ptr_destructor(QGD_TYPE_STRING_NAME)(data_);
}

Text::Text(std::string_view text) {
  api().string_new(data_, text.data(), static_cast<qgd_int>(text.size()));
}
Text::~Text() {
  api().ptr_destructor(QGD_TYPE_STRING)(data_);
}
// Asks twice: the call without a buffer only returns the number of UTF-8 bytes, and the second
// fills a string of exactly that size.
std::string Text::utf8() const {
  qgd_int n = api().string_to_utf8(data_, nullptr, 0);
  std::string out(static_cast<std::size_t>(n), '\0');
  api().string_to_utf8(data_, out.data(), n);
  return out;
}

Var::Var() {
  api().variant_new_nil(data_);
}
// The constructor function writes a whole Variant into raw bytes, so data_ must not hold a live
// value beforehand. The argument is passed by address.
Var::Var(std::int64_t v) {
  api().from_type_ctor(QGD_TYPE_INT)(data_, &v);
}
Var::Var(double v) {
  api().from_type_ctor(QGD_TYPE_FLOAT)(data_, &v);
}
// t is destroyed when this constructor ends, after the Variant has been built from it.
Var::Var(std::string_view text) {
  Text t(text);
  api().from_type_ctor(QGD_TYPE_STRING)(data_, t.ptr());
}
Var::Var(const Var &other) {
  api().variant_new_copy(data_, other.data_);
}
Var &Var::operator=(const Var &other) {
  // The old value is destroyed before the copy is made, so assigning a Var to itself would
  // otherwise copy from a destroyed Variant.
  if (this != &other) {
    api().variant_destroy(data_);
    api().variant_new_copy(data_, other.data_);
  }
  return *this;
}
Var::~Var() {
  api().variant_destroy(data_);
}

// v begins as a live nil, which is destroyed so that the next call can construct over its bytes.
// What is passed is the address of the pointer, not the pointer itself.
Var Var::object(qgd_object_ptr object) {
  Var v;
  api().variant_destroy(v.data_);
  api().from_type_ctor(QGD_TYPE_OBJECT)(v.data_, &object);
  return v;
}

Var Var::copy_of(qgd_const_variant_ptr p) {
  Var v;
  api().variant_destroy(v.data_);
  api().variant_new_copy(v.data_, p);
  return v;
}

qgd_variant_type Var::type() const {
  return api().variant_get_type(data_);
}

std::int64_t Var::as_int() const {
  std::int64_t out = 0;
  // The engine's signature takes a non-const source, so the const has to be cast away in order to
  // read from a const Var.
  api().to_type_ctor(QGD_TYPE_INT)(&out, const_cast<unsigned char *>(data_));
  return out;
}

double Var::as_float() const {
  double out = 0;
  api().to_type_ctor(QGD_TYPE_FLOAT)(&out, const_cast<unsigned char *>(data_));
  return out;
}

std::string Var::text() const {
  Text t;
  api().variant_stringify(data_, t.ptr());
  return t.utf8();
}

qgd_object_ptr Var::as_object() const {
  qgd_object_ptr out = nullptr;
  api().to_type_ctor(QGD_TYPE_OBJECT)(&out, const_cast<unsigned char *>(data_));
  return out;
}

namespace {

// Collects addresses without copying the values. They point into the caller's argument list, which
// lives until the full call expression ends, so the result must not be kept any longer.
std::vector<qgd_const_variant_ptr> pointers(std::initializer_list<Var> args) {
  std::vector<qgd_const_variant_ptr> out;
  for (const Var &a : args) out.push_back(a.ptr());
  return out;
}

}  // namespace

Var call(Var &self, const char *method, std::initializer_list<Var> args, qgd_call_error *error) {
  Name m(method);
  std::vector<qgd_const_variant_ptr> p = pointers(args);
  Var ret;
  // Gives variant_call raw storage for its result; the destructor of ret later releases whatever
  // was put there.
  api().variant_destroy(ret.ptr());
  qgd_call_error e{};
  api().variant_call(self.ptr(), m.ptr(), p.data(), static_cast<qgd_int>(p.size()), ret.ptr(), &e);
  // A caller that passes no error pointer gets no sign that the call failed, so a test of a
  // failure has to pass one.
  if (error) *error = e;
  return ret;
}

// Takes the same steps as call, but the target is a bare object pointer, which has to stay valid
// for the whole call.
Var callp(qgd_object_ptr object, const char *method, std::initializer_list<Var> args, qgd_call_error *error) {
  Name m(method);
  std::vector<qgd_const_variant_ptr> p = pointers(args);
  Var ret;
  api().variant_destroy(ret.ptr());
  qgd_call_error e{};
  api().object_call_script_method(object, m.ptr(), p.data(), static_cast<qgd_int>(p.size()), ret.ptr(), &e);
  if (error) *error = e;
  return ret;
}

namespace {
std::mutex log_mutex;
// The vector is never deleted, so a callback that runs late in process shutdown still finds it.
// Callers must hold log_mutex while they use the reference.
std::vector<std::string> &log_lines() {
  static auto *lines = new std::vector<std::string>();
  return *lines;
}
}  // namespace

void record(std::string line) {
  std::lock_guard lock(log_mutex);
  log_lines().push_back(std::move(line));
}

// Returns a copy made under the lock, so the caller can walk it while other threads go on
// recording.
std::vector<std::string> events() {
  std::lock_guard lock(log_mutex);
  return log_lines();
}

void clear_events() {
  std::lock_guard lock(log_mutex);
  log_lines().clear();
}

std::vector<std::string> events_with(std::string_view fragment) {
  std::vector<std::string> out;
  // events() returns a copy, so moving lines out of it leaves the log itself unchanged. An empty
  // fragment matches every line.
  for (std::string &line : events()) {
    if (line.find(fragment) != std::string::npos) out.push_back(std::move(line));
  }
  return out;
}

// Like the log, this object is never destroyed. Its fields are atomic, so callbacks on different
// threads can update them without a lock.
Counters &counters() {
  static auto *c = new Counters();
  return *c;
}

Config &config() {
  static Config c;
  return c;
}

// Equal thread ids give equal hashes, so the value can be compared with last_free_thread. A thread
// id may be reused once its thread has ended, so compare only while that thread is known to exist.
std::uint64_t this_thread_hash() {
  return std::hash<std::thread::id>()(std::this_thread::get_id());
}

}  // namespace fake
