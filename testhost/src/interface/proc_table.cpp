/*
 * Gathers the entries of each interface area into one map on the first lookup, then answers
 * lookups by name from that map.
 */
#include "interface/proc_table.h"

#include <string>
#include <unordered_map>

namespace qjhost::detail {

qgd_interface_fn get_proc_address(const char *name) {
  // Initialization of a function-local static runs once, even when several threads make the first
  // lookup together.
  static const auto *table = [] {
    std::vector<ProcEntry> all;
    add_print_procs(all);
    add_variant_procs(all);
    add_builtin_pointer_procs(all);
    add_string_procs(all);
    add_container_procs(all);
    add_object_procs(all);
    add_callable_procs(all);
    add_classdb_procs(all);
    add_misc_procs(all);
    auto *map = new std::unordered_map<std::string, qgd_interface_fn>();  // lives for the process
    for (const auto &[n, fn] : all) (*map)[n] = fn;
    return map;
  }();
  if (!name) return nullptr;
  auto it = table->find(name);
  return it == table->end() ? nullptr : it->second;
}

}  // namespace qjhost::detail
