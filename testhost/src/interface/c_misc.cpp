// "editor_help_load_xml_from_utf8_chars_and_len", "register_main_loop_callbacks".
#include "base/prints.h"
#include "harness/host_state.h"
#include "interface/proc_table.h"

namespace qjhost::detail {

namespace {

void load_docs(const char *data, qgd_int size) {
  HostState *h = host();
  if (!h || !data) return;
  std::string xml = size < 0 ? std::string(data) : std::string(data, static_cast<std::size_t>(size));
  std::lock_guard lock(h->docs_mutex);
  h->docs.push_back(std::move(xml));
}

void register_main_loop_callbacks(qgd_library_ptr library, const qgd_main_loop_callbacks *callbacks) {
  HostState *h = host();
  Extension *ext = h ? h->extensions.find(library) : nullptr;
  if (!ext || !callbacks) {
    QJH_ERROR("Condition \"!gdextension\" is true.", "register_main_loop_callbacks",
              "core/extension/gdextension_interface.cpp");
    return;
  }
  // Stored only: an extension that arrives after startup gets its startup callback once all its
  // levels have initialized (the harness sends it), not inside this call.
  ext->callbacks = *callbacks;
}

}  // namespace

void add_misc_procs(std::vector<ProcEntry> &out) {
  out.insert(out.end(), {
                            {"editor_help_load_xml_from_utf8_chars_and_len",
                             proc<qgd_editor_help_load_xml_from_utf8_chars_and_len_fn>(&load_docs)},
                            {"register_main_loop_callbacks",
                             proc<qgd_register_main_loop_callbacks_fn>(&register_main_loop_callbacks)},
                        });
}

}  // namespace qjhost::detail
