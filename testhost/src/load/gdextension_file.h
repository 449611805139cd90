// Reading a .gdextension file (an INI file): [configuration] entry_symbol and
// compatibility_minimum, [libraries] the library for this platform.
#pragma once

#include <optional>
#include <string>

namespace qjhost::detail {

struct GdextensionConfig {
  std::string entry_symbol;
  std::string compatibility_minimum;
  std::string library;  // resolved to a file path
};

// Parses and checks the file; prints the engine's error and returns nothing when it refuses it.
std::optional<GdextensionConfig> read_gdextension(const std::string &path, const std::string &project_dir);

// Compares dotted versions ("4.6" < "4.6.1" < "4.7").
int compare_versions(const std::string &a, const std::string &b);

}  // namespace qjhost::detail
