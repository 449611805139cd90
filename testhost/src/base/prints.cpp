#include "base/prints.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace qjhost::detail {

namespace {

struct PrintLog {
  std::mutex mutex;  // leaf lock: nothing is called while it is held but stderr writes
  std::vector<Print> prints;
  bool echo = std::getenv("QJHOST_QUIET") == nullptr;
};

// Never destroyed: extensions may print from static destructors at exit.
PrintLog &log() {
  static PrintLog *the_log = new PrintLog();
  return *the_log;
}

const char *label(Print::Severity severity) {
  switch (severity) {
    case Print::Severity::Error:
      return "ERROR";
    case Print::Severity::Warning:
      return "WARNING";
    case Print::Severity::ScriptError:
      return "SCRIPT ERROR";
  }
  return "ERROR";
}

// The "at:" line lines up under the text: 3 spaces after ERROR, 5 after WARNING, 10 after
// SCRIPT ERROR.
const char *indent(Print::Severity severity) {
  switch (severity) {
    case Print::Severity::Error:
      return "   ";
    case Print::Severity::Warning:
      return "     ";
    case Print::Severity::ScriptError:
      return "          ";
  }
  return "   ";
}

}  // namespace

void record_print(Print print) {
  PrintLog &l = log();
  std::lock_guard lock(l.mutex);
  if (l.echo) {
    std::fprintf(stderr, "%s: %s\n%sat: %s (%s:%d)\n", label(print.severity), print.text().c_str(),
                 indent(print.severity), print.function.c_str(), print.file.c_str(), print.line);
  }
  l.prints.push_back(std::move(print));
}

void engine_error(std::string text, const char *function, const char *file, int line) {
  Print p;
  p.severity = Print::Severity::Error;
  p.description = std::move(text);
  p.function = function;
  p.file = file;
  p.line = line;
  record_print(std::move(p));
}

void engine_warning(std::string text, const char *function, const char *file, int line) {
  Print p;
  p.severity = Print::Severity::Warning;
  p.description = std::move(text);
  p.function = function;
  p.file = file;
  p.line = line;
  record_print(std::move(p));
}

std::vector<Print> print_log() {
  PrintLog &l = log();
  std::lock_guard lock(l.mutex);
  return l.prints;
}

void clear_print_log() {
  PrintLog &l = log();
  std::lock_guard lock(l.mutex);
  l.prints.clear();
}

}  // namespace qjhost::detail
