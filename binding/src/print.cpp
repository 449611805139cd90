// Engine prints, with a stderr fallback for the moments the engine cannot take them.
#include "gdx/print.h"

#include <cstdio>
#include <string>

#include "gdx/api.h"

namespace gdx {
namespace {

void print(qgd_print_fn fn, const char *label, std::string_view text, const char *function, const char *file,
           int line) {
  // The engine wants a terminated description.
  const std::string description(text);
  if (fn != nullptr) {
    fn(description.c_str(), function != nullptr ? function : "", file != nullptr ? file : "", line, 0);
    return;
  }
  std::fprintf(stderr, "%s: %s\n   at: %s (%s:%d)\n", label, description.c_str(), function ? function : "",
               file ? file : "", line);
}

}  // namespace

void print_error(std::string_view text, const char *function, const char *file, int line) {
  print(api().print_error, "ERROR", text, function, file, line);
}

void print_warning(std::string_view text, const char *function, const char *file, int line) {
  print(api().print_warning, "WARNING", text, function, file, line);
}

}  // namespace gdx
