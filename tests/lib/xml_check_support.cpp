/*
 * Scans a document once from left to right, tag by tag, and keeps a stack of open element names to
 * check nesting. Text between tags and attribute values go through the same character check. The
 * first element opened on an empty stack becomes the root, whose name and attributes are returned.
 * The first problem found ends the scan with no result and a reason.
 */
#include "lib/xml_check.h"

#include <cctype>

namespace qjtest {

namespace {

bool name_char(char c) {
  // isalnum() is undefined for negative values, and a char of a UTF-8 byte can be negative, hence
  // the cast.
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == ':' || c == '.';
}

bool valid_text(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '<') return false;
    if (text[i] == '&') {
      const std::size_t end = text.find(';', i);
      if (end == std::string_view::npos) return false;
      // For "&lt;" at index 0 the semicolon is at 3, so the entity is the two characters "lt".
      // Apart from the five named entities, a reference passes when it starts with '#'; an empty
      // one, as in "&;", fails.
      const std::string_view entity = text.substr(i + 1, end - i - 1);
      if (entity != "lt" && entity != "gt" && entity != "amp" && entity != "quot" && entity != "apos" &&
          (entity.empty() || entity[0] != '#'))
        return false;
    }
  }
  return true;
}

}  // namespace

std::optional<XmlRoot> parse_xml_root(std::string_view text, std::string *why) {
  auto fail = [&](std::string reason) -> std::optional<XmlRoot> {
    // The caller may pass null when the reason is not wanted.
    if (why) *why = std::move(reason);
    return std::nullopt;
  };
  std::size_t pos = 0;
  if (text.substr(0, 5) == "<?xml") {
    pos = text.find("?>");
    if (pos == std::string_view::npos) return fail("unterminated declaration");
    pos += 2;
  }
  std::vector<std::string> open;
  std::optional<XmlRoot> root;
  while (pos < text.size()) {
    const std::size_t lt = text.find('<', pos);
    // After the last tag there is no '<', so the remaining text is taken whole and checked before
    // the loop ends.
    const std::string_view between = text.substr(pos, lt == std::string_view::npos ? text.npos : lt - pos);
    if (!valid_text(between)) return fail("bad character data near offset " + std::to_string(pos));
    if (lt == std::string_view::npos) break;
    // Once the root is closed only white space may follow. Comments are still allowed, since they
    // are skipped further down.
    if (open.empty() && root && between.find_first_not_of(" \t\r\n") != std::string_view::npos)
      return fail("text after the root element");
    const std::size_t gt = text.find('>', lt);
    if (gt == std::string_view::npos) return fail("unterminated tag");
    std::string_view tag = text.substr(lt + 1, gt - lt - 1);
    pos = gt + 1;
    if (tag.substr(0, 3) == "!--") continue;
    if (!tag.empty() && tag[0] == '/') {
      const std::string name(tag.substr(1));
      // Only the innermost open element may close: in "<a><b></a>" the stack ends with b, so
      // "</a>" is a mismatch.
      if (open.empty() || open.back() != name) return fail("mismatched </" + name + ">");
      open.pop_back();
      continue;
    }
    const bool self_closing = !tag.empty() && tag.back() == '/';
    // The slash is cut off first, so that it is not read as part of the name or as an attribute.
    if (self_closing) tag.remove_suffix(1);
    std::size_t i = 0;
    while (i < tag.size() && name_char(tag[i])) ++i;
    if (i == 0) return fail("tag without a name");
    const std::string name(tag.substr(0, i));
    XmlRoot element{name, {}};
    while (i < tag.size()) {
      while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
      if (i >= tag.size()) break;
      const std::size_t start = i;
      while (i < tag.size() && name_char(tag[i])) ++i;
      if (start == i || i >= tag.size() || tag[i] != '=') return fail("bad attribute in <" + name + ">");
      const std::string attribute(tag.substr(start, i - start));
      ++i;
      if (i >= tag.size() || tag[i] != '"') return fail("unquoted attribute in <" + name + ">");
      const std::size_t close = tag.find('"', i + 1);
      if (close == std::string_view::npos) return fail("unterminated attribute in <" + name + ">");
      const std::string_view value = tag.substr(i + 1, close - i - 1);
      if (!valid_text(value)) return fail("bad attribute value in <" + name + ">");
      element.attributes.emplace_back(attribute, std::string(value));
      i = close + 1;
    }
    // An empty stack means that this element is at the top level, where only one is allowed. A
    // self-closing root is recorded here too, although it is never pushed.
    if (open.empty()) {
      if (root) return fail("a second root element");
      root = element;
    }
    if (!self_closing) open.push_back(name);
  }
  // Elements still on the stack at the end were never closed; the innermost one is named.
  if (!open.empty()) return fail("unclosed <" + open.back() + ">");
  if (!root) return fail("no root element");
  return root;
}

}  // namespace qjtest
