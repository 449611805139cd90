// A lookup function that hands the binding the host's interface, recording some calls on the
// way (method registrations with their metadata, the order of registrations) and hiding
// chosen functions. Lets the tests see what the engine was told beyond what ClassDB reports.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "qgd_interface.h"

namespace bt {

struct SpiedMethod {
  std::string class_name;
  std::string name;
  std::uint32_t flags = 0;
  bool has_return = false;
  qgd_arg_metadata return_meta = QGD_ARG_META_NONE;
  std::vector<qgd_arg_metadata> arg_meta;
  std::uint32_t default_count = 0;
  void *userdata = nullptr;
  qgd_method_call_fn call = nullptr;
  qgd_method_ptrcall_fn ptrcall = nullptr;
};

struct Spy {
  std::mutex mutex;
  std::vector<std::string>
      calls;  // "register_main_loop_callbacks", "register Counter", "unregister Counter", ...
  std::vector<SpiedMethod> methods;
  std::set<std::string> hidden;  // names the lookup pretends not to have
  qgd_get_proc_address_fn host = nullptr;

  void call(std::string text) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(text));
  }
  const SpiedMethod *method(std::string_view cls, std::string_view name) const {
    for (const auto &m : methods)
      if (m.class_name == cls && m.name == name) return &m;
    return nullptr;
  }
};
Spy &spy();

// The lookup to hand gdx::entry; spy().host must be set first.
qgd_interface_fn spied_get_proc_address(const char *name);

}  // namespace bt
