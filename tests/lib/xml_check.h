// A small well-formedness check for the class reference documents: balanced, properly nested
// tags, quoted attributes and no stray '<' or '&'. Enough to catch a broken writer.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qjtest {

struct XmlRoot {
  std::string name;                                             // the root element
  std::vector<std::pair<std::string, std::string>> attributes;  // of the root element
};

// The root element of a well-formed document, or none (with the reason in *why).
std::optional<XmlRoot> parse_xml_root(std::string_view text, std::string *why);

}  // namespace qjtest
