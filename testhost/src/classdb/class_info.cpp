/*
 * Turns a property description from the C interface into a PropInfo, and a PropInfo into the
 * dictionary that the ClassDB queries hand out.
 */
#include "classdb/class_info.h"

#include "variant/convert.h"
#include "variant/dictionary_store.h"

namespace qjhost::detail {

PropInfo prop_from_c(const qgd_property_info &info) {
  PropInfo p;
  p.type = info.type;
  // The name, class name and hint string pointers may each be null; the field then keeps its empty
  // default.
  if (info.name) p.name = Name::at(info.name);
  if (info.class_name) p.class_name = Name::at(info.class_name);
  p.hint = info.hint;
  if (info.hint_string) p.hint_string = Str::at(info.hint_string).text();
  p.usage = info.usage;
  return p;
}

Value prop_to_dictionary(const PropInfo &info) {
  // The dictionary always has the same six keys, even where a value is empty.
  DictRef d;
  d.store().get_or_insert(Value("name")) = Value(info.name.view());
  d.store().get_or_insert(Value("class_name")) = make_value(info.class_name);
  d.store().get_or_insert(Value("type")) = Value(static_cast<std::int64_t>(info.type));
  d.store().get_or_insert(Value("hint")) = Value(static_cast<std::int64_t>(info.hint));
  d.store().get_or_insert(Value("hint_string")) = Value(info.hint_string);
  d.store().get_or_insert(Value("usage")) = Value(static_cast<std::int64_t>(info.usage));
  return make_value(std::move(d));
}

}  // namespace qjhost::detail
