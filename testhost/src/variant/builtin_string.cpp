// A few String and StringName methods (the same set for both types).
#include <algorithm>
#include <cctype>

#include "variant/builtins.h"
#include "variant/compare.h"
#include "variant/convert.h"

namespace qjhost::detail {

namespace {

// Turns self into a std::string whether it is a String or a StringName, which lets one set of
// functions serve both types.
std::string text(BuiltinCall &c) {
  return to_str(c.self).text();
}
std::string arg_text(BuiltinCall &c, int i) {
  return to_str(c.arg(i)).text();
}

Value substr(BuiltinCall &c) {
  std::string t = text(c);
  // std::string::substr throws when the start lies past the end, so the start is clamped: 9 on
  // "hello" becomes 5 and gives an empty string.
  std::int64_t from = std::clamp<std::int64_t>(to_int(c.arg(0)), 0, static_cast<std::int64_t>(t.size()));
  std::int64_t len = to_int(c.arg(1));
  // A negative length, the default, means up to the end. "hello" with 1 and 3 gives "ell", and a
  // length past the end is cut short by substr.
  return Value(len < 0 ? t.substr(static_cast<std::size_t>(from))
                       : t.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(len)));
}

Value find(BuiltinCall &c) {
  std::string t = text(c);
  // A negative start means 0 here; it does not count from the end as in Array's find. A start past
  // the end finds nothing and returns -1 for a non-empty search text.
  std::int64_t from = std::max<std::int64_t>(to_int(c.arg(1)), 0);
  auto at = t.find(arg_text(c, 0), static_cast<std::size_t>(from));
  return Value(at == std::string::npos ? std::int64_t{-1} : static_cast<std::int64_t>(at));
}

Value upper(BuiltinCall &c) {
  std::string t = text(c);
  // The lambda takes unsigned char because toupper is undefined for negative values, which a plain
  // char may hold. lower does the same.
  std::transform(t.begin(), t.end(), t.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
  return Value(t);
}

Value lower(BuiltinCall &c) {
  std::string t = text(c);
  std::transform(t.begin(), t.end(), t.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  return Value(t);
}

void add_for(BuiltinTable &t, Type type) {
  constexpr Type S = QGD_TYPE_STRING;
  t.add(type, "length", [](BuiltinCall &c) { return Value(to_str(c.self).length()); });
  t.add(type, "is_empty", [](BuiltinCall &c) { return Value(text(c).empty()); });
  // rfind limited to position 0 tests only the start of the text instead of searching all of it.
  // An empty prefix matches.
  t.add(type, "begins_with", [](BuiltinCall &c) { return Value(text(c).rfind(arg_text(c, 0), 0) == 0); },
        {S});
  t.add(type, "ends_with",
        [](BuiltinCall &c) {
          std::string s = text(c), e = arg_text(c, 0);
          // The size test must come first: for "ab" and "abc" the unsigned subtraction would wrap
          // around.
          return Value(s.size() >= e.size() && s.compare(s.size() - e.size(), e.size(), e) == 0);
        },
        {S});
  t.add(type, "contains",
        [](BuiltinCall &c) { return Value(text(c).find(arg_text(c, 0)) != std::string::npos); }, {S});
  t.add(type, "find", &find, {S, QGD_TYPE_INT}, {Value(0)});
  t.add(type, "substr", &substr, {QGD_TYPE_INT, QGD_TYPE_INT}, {Value(-1)});
  t.add(type, "to_upper", &upper);
  t.add(type, "to_lower", &lower);
  // Goes through a String value first, so a StringName is parsed by the same conversion as a
  // String.
  t.add(type, "to_int", [](BuiltinCall &c) { return Value(to_int(make_value(to_str(c.self)))); });
  t.add(type, "to_float", [](BuiltinCall &c) { return Value(to_float(make_value(to_str(c.self)))); });
  t.add(type, "hash", [](BuiltinCall &c) { return Value(static_cast<std::int64_t>(value_hash(c.self))); });
}

}  // namespace

// Both types get the same methods, so a new one belongs in add_for.
void add_string_methods(BuiltinTable &t) {
  add_for(t, QGD_TYPE_STRING);
  add_for(t, QGD_TYPE_STRING_NAME);
}

}  // namespace qjhost::detail
