// The lookup function handed to every extension's entry symbol, and the per-area tables it
// is built from. Any thread.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "qgd_interface.h"

namespace qjhost::detail {

using ProcEntry = std::pair<const char *, qgd_interface_fn>;

// Each area of the interface lists its functions by their lookup names.
void add_print_procs(std::vector<ProcEntry> &out);
void add_variant_procs(std::vector<ProcEntry> &out);
void add_builtin_pointer_procs(std::vector<ProcEntry> &out);
void add_string_procs(std::vector<ProcEntry> &out);
void add_container_procs(std::vector<ProcEntry> &out);
void add_object_procs(std::vector<ProcEntry> &out);
void add_callable_procs(std::vector<ProcEntry> &out);
void add_classdb_procs(std::vector<ProcEntry> &out);
void add_misc_procs(std::vector<ProcEntry> &out);

// Null for unknown names.
qgd_interface_fn get_proc_address(const char *name);

template <typename F>
qgd_interface_fn proc(F fn) {  // F is the interface's pointer type: the signature is checked
  return reinterpret_cast<qgd_interface_fn>(fn);
}

}  // namespace qjhost::detail
