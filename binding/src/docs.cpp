// The class reference document of one class, in the engine's class reference XML format.
#include <charconv>
#include <string>

#include "gdx/convert.h"
#include "gdx/register.h"

namespace gdx {
namespace {

using detail::PropertyType;

// Builds the XML text by appending to one string, section by section, from the lists in a
// ClassRecord. Small helpers turn types, defaults, parameters and descriptions into fragments, and
// the indentation is written by hand as tabs. Names, types, defaults and documentation taken from
// the record pass through the escaper on their way into the output, so a helper that returns plain
// text must be escaped by its caller. Sections with no entries are left out, but the brief and
// full description elements are written even when empty.
std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string type_name(const PropertyType &type, bool is_return) {
  switch (type.type) {
    case QGD_TYPE_NIL:
      // Nil means two things: as a return type without the NIL_IS_VARIANT flag it is "void", and
      // in every other case, such as a parameter with usage 0, it is "Variant".
      return (type.usage & QGD_USAGE_NIL_IS_VARIANT) != 0 || !is_return ? "Variant" : "void";
    case QGD_TYPE_OBJECT:
      return type.class_name.empty() ? "Object" : type.class_name;
    case QGD_TYPE_ARRAY:
      // A typed array carries its element type in the hint string, so "int" becomes "int[]";
      // without the hint or the string it is a plain "Array".
      if (type.hint == QGD_HINT_ARRAY_TYPE && !type.hint_string.empty()) return type.hint_string + "[]";
      return "Array";
    default:
      return detail::variant_type_name(type.type);
  }
}

// type="..." and, for enums, enum="...".
std::string type_attributes(const PropertyType &type, bool is_return) {
  std::string out = " type=\"" + escape(type_name(type, is_return)) + "\"";
  if (!type.enum_name.empty()) out += " enum=\"" + escape(type.enum_name) + "\"";
  return out;
}

// Gives the default as plain, unescaped text. The visitor needs an overload for each alternative
// of DefaultValue, or std::visit does not compile.
std::string default_text(const DefaultValue &value) {
  struct Visitor {
    std::string operator()(std::monostate) const { return "null"; }
    std::string operator()(bool v) const { return v ? "true" : "false"; }
    std::string operator()(std::int64_t v) const { return std::to_string(v); }
    std::string operator()(double v) const {
      char buffer[64];
      const auto result = std::to_chars(buffer, buffer + sizeof(buffer), v);
      std::string text(buffer, result.ptr);
      // to_chars gives the shortest text that reads back as the same number, so 1.0 comes out as
      // "1" and would look like an integer; it becomes "1.0". Text such as "0.5", "1e+30", "inf"
      // or "nan" already contains one of these characters and stays as it is.
      if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
      return text;
    }
    std::string operator()(const std::string &v) const { return "\"" + v + "\""; }
  };
  return std::visit(Visitor{}, value);
}

// The indent is that of the description tags; the text goes one tab deeper, and empty text leaves
// just the two tags.
void description(std::string &out, std::string_view indent, std::string_view text) {
  out += indent;
  out += "<description>\n";
  if (!text.empty()) {
    out += indent;
    out += "\t";
    out += escape(text);
    out += '\n';
  }
  out += indent;
  out += "</description>\n";
}

void params(std::string &out, const std::vector<detail::Describe> &types,
            const std::vector<std::string> &names, const std::vector<DefaultValue> *defaults) {
  // Defaults belong to the last parameters. With 3 types and 1 default the first index is 3 - 1 =
  // 2, so parameter 2 takes defaults[0]. There must not be more defaults than types, as the
  // subtraction is unsigned. With a null pointer the index equals the number of types, so the loop
  // never reads through it.
  const std::size_t first_default = defaults != nullptr ? types.size() - defaults->size() : types.size();
  for (std::size_t i = 0; i < types.size(); ++i) {
    // Reads names by the same index as types, so names needs at least as many entries.
    out += "\t\t\t<param index=\"" + std::to_string(i) + "\" name=\"" + escape(names[i]) + "\"" +
           type_attributes(types[i](), false);
    if (i >= first_default)
      out += " default=\"" + escape(default_text((*defaults)[i - first_default])) + "\"";
    out += " />\n";
  }
}

}  // namespace

std::string class_reference_xml(const detail::ClassRecord &cls) {
  std::string out;
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n";
  out += "<class name=\"" + escape(cls.name) + "\" inherits=\"" + escape(cls.base) +
         "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xsi:noNamespaceSchemaLocation=\"../class.xsd\">\n";
  out += "\t<brief_description>\n";
  if (!cls.brief.empty()) out += "\t\t" + escape(cls.brief) + "\n";
  out += "\t</brief_description>\n";
  description(out, "\t", cls.description);
  out += "\t<tutorials />\n";

  // Script virtuals and bound methods share one methods element, so either list alone is enough to
  // open it.
  if (!cls.methods.empty() || !cls.script_virtuals.empty()) {
    out += "\t<methods>\n";
    for (const auto &def : cls.script_virtuals) {
      out += "\t\t<method name=\"" + escape(def.name) + "\" qualifiers=\"" +
             (def.is_const ? "virtual const" : "virtual") + "\">\n";
      out += "\t\t\t<return" + type_attributes(def.return_type(), true) + " />\n";
      // Virtuals and signals pass no defaults, so their parameters are written without a default
      // attribute.
      params(out, def.arg_types, def.arg_names, nullptr);
      description(out, "\t\t\t", def.doc);
      out += "\t\t</method>\n";
    }
    for (const auto &def : cls.methods) {
      out += "\t\t<method name=\"" + escape(def->name) + "\"";
      // One qualifier at most is written here, and static takes precedence over const.
      if (def->is_static) {
        out += " qualifiers=\"static\"";
      } else if (def->is_const) {
        out += " qualifiers=\"const\"";
      }
      out += ">\n";
      out += "\t\t\t<return" + type_attributes(def->return_type(), true) + " />\n";
      params(out, def->arg_types, def->arg_names, &def->defaults);
      description(out, "\t\t\t", def->doc);
      out += "\t\t</method>\n";
    }
    out += "\t</methods>\n";
  }

  if (!cls.signals.empty()) {
    out += "\t<signals>\n";
    for (const auto &def : cls.signals) {
      out += "\t\t<signal name=\"" + escape(def.name) + "\">\n";
      params(out, def.arg_types, def.arg_names, nullptr);
      description(out, "\t\t\t", def.doc);
      out += "\t\t</signal>\n";
    }
    out += "\t</signals>\n";
  }

  if (!cls.constants.empty()) {
    out += "\t<constants>\n";
    for (const auto &def : cls.constants) {
      out += "\t\t<constant name=\"" + escape(def.name) + "\" value=\"" + std::to_string(def.value) + "\"";
      if (!def.enum_name.empty()) out += " enum=\"" + escape(def.enum_name) + "\"";
      out += ">\n";
      // Constants and members hold their documentation directly as element text, unlike methods
      // and signals, which wrap it in a description element.
      if (!def.doc.empty()) out += "\t\t\t" + escape(def.doc) + "\n";
      out += "\t\t</constant>\n";
    }
    out += "\t</constants>\n";
  }

  if (!cls.properties.empty()) {
    out += "\t<members>\n";
    for (const auto &def : cls.properties) {
      // The type is worked out through the class record, not read from the property entry alone.
      const PropertyType type = cls.property_type(def);
      out += "\t\t<member name=\"" + escape(def.name) + "\"" + type_attributes(type, false);
      // A property without a setter loses the attribute, while the getter is written in every
      // case.
      if (!def.setter.empty()) out += " setter=\"" + escape(def.setter) + "\"";
      out += " getter=\"" + escape(def.getter) + "\"";
      // An unset default writes no attribute; one that is set but holds no value is written as
      // "null".
      if (def.doc_default) out += " default=\"" + escape(default_text(*def.doc_default)) + "\"";
      out += ">\n";
      if (!def.doc.empty()) out += "\t\t\t" + escape(def.doc) + "\n";
      out += "\t\t</member>\n";
    }
    out += "\t</members>\n";
  }
  out += "</class>\n";
  return out;
}

}  // namespace gdx
