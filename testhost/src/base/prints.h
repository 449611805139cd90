// The engine's error reporting: every print goes into one process-wide log (read by the harness)
// and is echoed to stderr in the engine's terminal format. Any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "qjhost/host.h"

namespace qjhost::detail {

// Stores and echoes one print. Any thread; the log's mutex is a leaf lock.
void record_print(Print print);

// The host's own engine errors and warnings (ERR_PRINT / WARN_PRINT style: the text is the
// description). The function and file name the engine source the check lives in.
void engine_error(std::string text, const char *function, const char *file, int line);
void engine_warning(std::string text, const char *function, const char *file, int line);

// The log since the last clear. Any thread.
std::vector<Print> print_log();
void clear_print_log();

}  // namespace qjhost::detail

// An engine error from the host, with the engine's function and file and this line.
#define QJH_ERROR(text, function, file) ::qjhost::detail::engine_error((text), (function), (file), __LINE__)
#define QJH_WARNING(text, function, file) \
  ::qjhost::detail::engine_warning((text), (function), (file), __LINE__)
