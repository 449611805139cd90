// "print_error", "print_warning", "print_script_error" and their _with_message forms.
#include "base/prints.h"
#include "interface/proc_table.h"

namespace qjhost::detail {

namespace {

// The six callbacks below end here, differing just in severity and in whether they carry a
// message. A null text pointer becomes an empty string, so the record is never built from null; as
// a result, a print without a message looks the same as one that passed an empty message.
void print(Print::Severity severity, const char *description, const char *message, const char *function,
           const char *file, int32_t line) {
  Print p;
  p.severity = severity;
  p.description = description ? description : "";
  p.message = message ? message : "";
  p.function = function ? function : "";
  p.file = file ? file : "";
  p.line = line;
  // The record is handed over whole, so p must not be read after this.
  record_print(std::move(p));
}

// The unnamed last parameter is there because the interface's function type has it. Its value is
// ignored and does not reach the record.
void print_error(const char *d, const char *f, const char *file, int32_t line, qgd_bool) {
  print(Print::Severity::Error, d, nullptr, f, file, line);
}
void print_warning(const char *d, const char *f, const char *file, int32_t line, qgd_bool) {
  print(Print::Severity::Warning, d, nullptr, f, file, line);
}
void print_script_error(const char *d, const char *f, const char *file, int32_t line, qgd_bool) {
  print(Print::Severity::ScriptError, d, nullptr, f, file, line);
}
void print_error_with_message(const char *d, const char *m, const char *f, const char *file, int32_t line,
                              qgd_bool) {
  print(Print::Severity::Error, d, m, f, file, line);
}
void print_warning_with_message(const char *d, const char *m, const char *f, const char *file, int32_t line,
                                qgd_bool) {
  print(Print::Severity::Warning, d, m, f, file, line);
}
void print_script_error_with_message(const char *d, const char *m, const char *f, const char *file,
                                     int32_t line, qgd_bool) {
  print(Print::Severity::ScriptError, d, m, f, file, line);
}

}  // namespace

// Appends to whatever earlier areas have put in out. The strings are the exact keys that
// get_proc_address looks up, and proc with an explicit type makes a callback whose signature
// differs from the interface fail to compile.
void add_print_procs(std::vector<ProcEntry> &out) {
  out.insert(out.end(),
             {
                 {"print_error", proc<qgd_print_fn>(&print_error)},
                 {"print_warning", proc<qgd_print_fn>(&print_warning)},
                 {"print_script_error", proc<qgd_print_fn>(&print_script_error)},
                 {"print_error_with_message", proc<qgd_print_with_message_fn>(&print_error_with_message)},
                 {"print_warning_with_message", proc<qgd_print_with_message_fn>(&print_warning_with_message)},
                 {"print_script_error_with_message",
                  proc<qgd_print_with_message_fn>(&print_script_error_with_message)},
             });
}

}  // namespace qjhost::detail
