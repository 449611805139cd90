// "callable_custom_create2", "callable_custom_get_userdata".
#include "callable/callable.h"
#include "interface/proc_table.h"

namespace qjhost::detail {

namespace {

void custom_create(qgd_uninit_type_ptr r_callable, qgd_callable_custom_info2 *info) {
  // The result storage is raw memory, so both paths build it with placement new. A null info still
  // leaves a default CallableVal there that the caller can read and destroy.
  if (!info) {
    new (r_callable) CallableVal();
    return;
  }
  new (r_callable) CallableVal(make_extension_callable(*info));
}

void *custom_userdata(qgd_type_ptr callable, void *token) {
  const CallableVal &c = CallableVal::at(callable);
  // A callable without a custom part has no userdata and gives null. Otherwise the token goes
  // along to extension_userdata, which picks the answer.
  return c.custom() ? c.custom()->extension_userdata(token) : nullptr;
}

}  // namespace

void add_callable_procs(std::vector<ProcEntry> &out) {
  out.insert(out.end(), {
                            {"callable_custom_create2", proc<qgd_callable_custom_create2_fn>(&custom_create)},
                            {"callable_custom_get_userdata",
                             proc<qgd_callable_custom_get_userdata_fn>(&custom_userdata)},
                        });
}

}  // namespace qjhost::detail
