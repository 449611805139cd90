/*
 * Reads an extension's configuration file and decides whether and from where its library can be
 * loaded. The text is parsed into sections of key and value, then the entry symbol, the minimum
 * version and the library for this platform are checked in that order. The first check that fails
 * prints an error and ends the read with no result, so a returned configuration has its three
 * fields filled.
 */
#include "load/gdextension_file.h"

#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "base/prints.h"
#include "base/text.h"
#include "load/dynamic_library.h"

namespace qjhost::detail {

namespace {

constexpr const char *kFile = "core/extension/gdextension_library_loader.cpp";
constexpr const char *kEngineVersion = "4.6";

std::string trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return std::string(s.substr(first, last - first + 1));
}

// Removes one surrounding pair of quotes. The size check keeps a lone quote character from
// counting as both ends.
std::string unquote(std::string s) {
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
  return s;
}

using Sections = std::map<std::string, std::map<std::string, std::string>>;

// Blank lines, lines starting with ; or #, and lines without an equals sign are skipped. A key
// repeated within a section keeps its last value, and a section that appears twice is merged.
Sections parse(std::istream &in) {
  Sections sections;
  std::string section;
  std::string line;
  while (std::getline(in, line)) {
    std::string t = trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '#') continue;
    if (t.front() == '[' && t.back() == ']') {
      section = trim(std::string_view(t).substr(1, t.size() - 2));
      continue;
    }
    // Splitting at the first equals sign leaves later ones in the value.
    auto eq = t.find('=');
    if (eq == std::string::npos) continue;
    sections[section][trim(std::string_view(t).substr(0, eq))] =
        unquote(trim(std::string_view(t).substr(eq + 1)));
  }
  return sections;
}

std::string resolve(const std::string &value, const std::string &gdextension_path,
                    const std::string &project_dir) {
  if (value.rfind("res://", 0) == 0) return project_dir + "/" + value.substr(6);
  if (!value.empty() && value[0] == '/') return value;
  auto slash = gdextension_path.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : gdextension_path.substr(0, slash);
  return dir + "/" + value;
}

}  // namespace

// Returns -1, 0 or 1. Fields are compared as numbers, so 4.10 is above 4.9, and short versions are
// padded with zeros to three fields: "4.6" becomes 4, 6, 0 and is below "4.6.1" but equal to
// "4.6.0".
int compare_versions(const std::string &a, const std::string &b) {
  auto parts = [](const std::string &v) {
    std::vector<long> out;
    std::stringstream s(v);
    std::string field;
    while (std::getline(s, field, '.')) out.push_back(std::strtol(field.c_str(), nullptr, 10));
    while (out.size() < 3) out.push_back(0);
    return out;
  };
  auto x = parts(a), y = parts(b);
  for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  }
  return 0;
}

std::optional<GdextensionConfig> read_gdextension(const std::string &path, const std::string &project_dir) {
  std::ifstream in(path);
  if (!in) {
    QJH_ERROR(cat("Error loading GDExtension configuration file: '", path, "'."), "load_extension_config",
              kFile);
    return std::nullopt;
  }
  Sections sections = parse(in);
  GdextensionConfig config;
  // Indexing creates missing sections and keys as empty, so an absent key and an empty one are
  // refused alike below.
  config.entry_symbol = sections["configuration"]["entry_symbol"];
  if (config.entry_symbol.empty()) {
    QJH_ERROR(cat("GDExtension configuration file must contain a \"configuration/entry_symbol\" key: '", path,
                  "'."),
              "load_extension_config", kFile);
    return std::nullopt;
  }
  config.compatibility_minimum = sections["configuration"]["compatibility_minimum"];
  if (config.compatibility_minimum.empty()) {
    QJH_ERROR(
        cat("GDExtension configuration file must contain a \"configuration/compatibility_minimum\" key: '",
            path, "'."),
        "load_extension_config", kFile);
    return std::nullopt;
  }
  // A minimum of 4.7 compares as 1 against 4.6 and is refused; 4.5 and 4.6 itself pass.
  if (compare_versions(config.compatibility_minimum, kEngineVersion) > 0) {
    QJH_ERROR(cat("GDExtension only compatible with Godot version ", config.compatibility_minimum,
                  " or later: ", path, ", but your Godot version is ", kEngineVersion),
              "load_extension_config", kFile);
    return std::nullopt;
  }
  const auto &libraries = sections["libraries"];
  const std::string platform = platform_name();
  // The most specific key wins. On Linux the order is linux.debug.x86_64, linux.x86_64,
  // linux.debug, then plain linux; a key with an empty value is passed over in favour of the next.
  for (const char *suffix : {".debug.x86_64", ".x86_64", ".debug", ""}) {
    auto it = libraries.find(platform + suffix);
    if (it != libraries.end() && !it->second.empty()) {
      config.library = resolve(it->second, path, project_dir);
      return config;
    }
  }
  QJH_ERROR(cat("No GDExtension library found for current OS and architecture (", platform,
                ".x86_64) in configuration file: ", path),
            "find_extension_library", kFile);
  return std::nullopt;
}

}  // namespace qjhost::detail
