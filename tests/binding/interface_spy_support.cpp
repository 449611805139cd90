// The recording lookup function.
#include <cstring>

#include "gdx/string.h"
#include "interface_spy.h"

namespace bt {
namespace {

// These hold the host's real functions behind the four wrappers below. spied_get_proc_address
// fills a pointer just before it returns the matching wrapper, so a wrapper obtained through the
// lookup has its target set before it can run.
qgd_classdb_register_extension_class_method_fn g_register_method = nullptr;
qgd_classdb_register_extension_class5_fn g_register_class = nullptr;
qgd_classdb_unregister_extension_class_fn g_unregister_class = nullptr;
qgd_register_main_loop_callbacks_fn g_register_main_loop = nullptr;

std::string text_of(qgd_const_string_name_ptr name) {
  return gdx::StringName::from_raw(name).utf8();
}

// Strings and metadata are copied out of info, so the tests can read them after the registration
// call has returned. The userdata and the two function pointers are kept as plain addresses.
void spy_register_method(qgd_library_ptr library, qgd_const_string_name_ptr cls,
                         const qgd_class_method_info *info) {
  SpiedMethod m;
  m.class_name = text_of(cls);
  m.name = text_of(info->name);
  m.flags = info->method_flags;
  m.has_return = info->has_return_value != 0;
  m.return_meta = info->return_value_metadata;
  // The metadata is read as argument_count adjacent entries; a method without arguments gives an
  // empty range and an empty arg_meta.
  m.arg_meta.assign(info->arguments_metadata, info->arguments_metadata + info->argument_count);
  m.default_count = info->default_argument_count;
  m.userdata = info->method_userdata;
  m.call = info->call_func;
  m.ptrcall = info->ptrcall_func;
  {
    // The inner block ends the lock before the host is called, so the host never runs while this
    // non-recursive mutex is held.
    std::lock_guard lock(spy().mutex);
    spy().methods.push_back(std::move(m));
  }
  g_register_method(library, cls, info);
}

void spy_register_class(qgd_library_ptr library, qgd_const_string_name_ptr cls,
                        qgd_const_string_name_ptr parent, const qgd_class_creation_info4 *info) {
  // Recorded before forwarding, so the entry shows that registration was asked for and in which
  // order, not that the host accepted it.
  spy().call("register " + text_of(cls));
  g_register_class(library, cls, parent, info);
}

void spy_unregister_class(qgd_library_ptr library, qgd_const_string_name_ptr cls) {
  spy().call("unregister " + text_of(cls));
  g_unregister_class(library, cls);
}

void spy_register_main_loop(qgd_library_ptr library, const qgd_main_loop_callbacks *callbacks) {
  spy().call("register_main_loop_callbacks");
  g_register_main_loop(library, callbacks);
}

}  // namespace

Spy &spy() {
  static Spy s;
  return s;
}

qgd_interface_fn spied_get_proc_address(const char *name) {
  // Hidden names are refused before the host is asked. A name must be added before the binding
  // looks it up, since pointers already handed out keep working.
  if (spy().hidden.count(name) != 0) return nullptr;
  qgd_interface_fn real = spy().host(name);
  if (real == nullptr) return nullptr;
  if (std::strcmp(name, "classdb_register_extension_class_method") == 0) {
    // The generic pointer is cast back to its exact type here, because calling it through any
    // other function type would be undefined behaviour.
    g_register_method = reinterpret_cast<qgd_classdb_register_extension_class_method_fn>(real);
    return reinterpret_cast<qgd_interface_fn>(&spy_register_method);
  }
  if (std::strcmp(name, "classdb_register_extension_class5") == 0) {
    g_register_class = reinterpret_cast<qgd_classdb_register_extension_class5_fn>(real);
    return reinterpret_cast<qgd_interface_fn>(&spy_register_class);
  }
  if (std::strcmp(name, "classdb_unregister_extension_class") == 0) {
    g_unregister_class = reinterpret_cast<qgd_classdb_unregister_extension_class_fn>(real);
    return reinterpret_cast<qgd_interface_fn>(&spy_unregister_class);
  }
  if (std::strcmp(name, "register_main_loop_callbacks") == 0) {
    g_register_main_loop = reinterpret_cast<qgd_register_main_loop_callbacks_fn>(real);
    return reinterpret_cast<qgd_interface_fn>(&spy_register_main_loop);
  }
  return real;
}

}  // namespace bt
