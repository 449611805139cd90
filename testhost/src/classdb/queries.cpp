/*
 * Answers ClassDB's questions about methods, properties, signals and constants, as script arrays
 * and dictionaries or as plain names and values. Most queries pass a visitor to for_classes(),
 * which starts at the named class and goes up through its parents, or stops after the first with
 * no_inheritance. Results therefore list the nearest class first, and an unknown class gives an
 * empty or false answer. Single constants go through find_constant() instead.
 */
#include "classdb/queries.h"

#include <algorithm>

#include "classdb/classdb.h"
#include "variant/array_store.h"
#include "variant/convert.h"
#include "variant/dictionary_store.h"

namespace qjhost::detail::classdb {

namespace {

// Inserts the key or overwrites its value.
void put(DictRef &d, const char *key, Value v) {
  d.store().get_or_insert(Value(key)) = std::move(v);
}

Value props_array(const std::vector<PropInfo> &props) {
  ArrayRef out;
  for (const PropInfo &p : props) out.store().items.push_back(prop_to_dictionary(p));
  return make_value(std::move(out));
}

// Builds the common dictionary for methods, virtuals and signals, so all three have the same keys.
Value method_dictionary(Name name, const std::vector<PropInfo> &args, const std::vector<Value> &defaults,
                        std::uint32_t flags, std::int64_t id, const PropInfo &ret) {
  DictRef d;
  put(d, "name", Value(name.view()));
  put(d, "args", props_array(args));
  ArrayRef defs;
  for (const Value &v : defaults) defs.store().items.push_back(v);
  put(d, "default_args", make_value(std::move(defs)));
  put(d, "flags", Value(static_cast<std::int64_t>(flags)));
  put(d, "id", Value(id));
  put(d, "return", prop_to_dictionary(ret));
  return make_value(std::move(d));
}

template <typename Visit>
void for_classes(Name cls, bool no_inheritance, Visit visit) {
  // An unknown class makes find() return null, and visit is then never called.
  for (const ClassInfo *c = find(cls); c; c = no_inheritance ? nullptr : c->parent) visit(*c);
}

}  // namespace

Value method_list(Name cls, bool no_inheritance) {
  ArrayRef out;
  // Bound methods are numbered from 1 across the whole chain, while virtuals keep id 0. A class
  // with two methods over a parent with three gives 1, 2 and then 3, 4, 5. A method redefined in a
  // child appears once for each class.
  std::int64_t id = 0;
  for_classes(cls, no_inheritance, [&](const ClassInfo &c) {
    for (const VirtualDecl &v : c.virtuals) {
      out.store().items.push_back(method_dictionary(v.name, v.args, {}, v.flags, 0, v.return_info));
    }
    for (const auto &m : c.methods) {
      // Without a return value, an empty PropInfo of type NIL stands for "nothing", whatever
      // return_info holds.
      PropInfo ret = m->has_return ? m->return_info : PropInfo{};
      out.store().items.push_back(method_dictionary(m->name, m->args, m->defaults, m->flags, ++id, ret));
    }
    for (const auto &m : c.native_methods) {
      out.store().items.push_back(
          method_dictionary(m->name, m->args, m->defaults, m->flags, ++id, m->return_info));
    }
  });
  return make_value(std::move(out));
}

Value property_list(Name cls, bool no_inheritance) {
  ArrayRef out;
  for_classes(cls, no_inheritance, [&](const ClassInfo &c) {
    for (const PropertyDecl &p : c.properties) out.store().items.push_back(prop_to_dictionary(p.info));
  });
  return make_value(std::move(out));
}

Value signal_list(Name cls, bool no_inheritance) {
  ArrayRef out;
  for_classes(cls, no_inheritance, [&](const ClassInfo &c) {
    // Signals have no defaults, return value or id of their own, so those entries are filled with
    // empty ones.
    for (const SignalDecl &s : c.signals) {
      out.store().items.push_back(
          method_dictionary(s.name, s.args, {}, QGD_METHOD_FLAG_NORMAL, 0, PropInfo{}));
    }
  });
  return make_value(std::move(out));
}

std::vector<Name> enum_constants(Name cls, Name enum_name, bool no_inheritance) {
  std::vector<Name> out;
  for_classes(cls, no_inheritance, [&](const ClassInfo &c) {
    for (const ConstantDecl &k : c.constants) {
      // An empty enum name matches nothing here, so constants outside any enum are not returned.
      if (!enum_name.empty() && k.enum_name == enum_name) out.push_back(k.name);
    }
  });
  return out;
}

std::vector<Name> constant_list(Name cls, bool no_inheritance) {
  std::vector<Name> out;
  for_classes(cls, no_inheritance, [&](const ClassInfo &c) {
    for (const ConstantDecl &k : c.constants) out.push_back(k.name);
  });
  return out;
}

std::vector<Name> enum_list(Name cls, bool no_inheritance) {
  std::vector<Name> out;
  for_classes(cls, no_inheritance, [&](const ClassInfo &c) {
    for (const ConstantDecl &k : c.constants) {
      // Many constants share one enum, so each name is added only when first met; constants
      // without an enum are skipped.
      if (!k.enum_name.empty() && std::find(out.begin(), out.end(), k.enum_name) == out.end())
        out.push_back(k.enum_name);
    }
  });
  return out;
}

Name constant_enum(Name cls, Name constant, bool no_inheritance) {
  // The nearest class that declares the constant decides, even if a parent has one of the same
  // name.
  const ConstantDecl *k = find_constant(find(cls), constant, no_inheritance);
  return k ? k->enum_name : Name();
}

std::optional<std::int64_t> integer_constant(Name cls, Name constant) {
  const ConstantDecl *k = find_constant(find(cls), constant, false);
  // An empty optional means not found, which keeps a constant of value 0 distinct.
  if (!k) return std::nullopt;
  return k->value;
}

bool is_enum_bitfield(Name cls, Name enum_name, bool no_inheritance) {
  bool bitfield = false;
  for_classes(cls, no_inheritance, [&](const ClassInfo &c) {
    for (const ConstantDecl &k : c.constants) {
      // One marked constant anywhere in the visited classes is enough.
      if (k.enum_name == enum_name && k.bitfield) bitfield = true;
    }
  });
  return bitfield;
}

bool class_has_method(Name cls, Name method, bool no_inheritance) {
  bool found = false;
  for_classes(cls, no_inheritance, [&](const ClassInfo &c) {
    // Checks both indexes because a class fills only the one for its kind. Virtual declarations
    // are in neither.
    if (c.method_index.count(method) || c.native_index.count(method)) found = true;
  });
  return found;
}

bool class_has_signal(Name cls, Name signal, bool no_inheritance) {
  bool found = false;
  for_classes(cls, no_inheritance, [&](const ClassInfo &c) {
    for (const SignalDecl &s : c.signals) {
      // Compares signal names one by one, as signals are kept in a list without an index.
      if (s.name == signal) found = true;
    }
  });
  return found;
}

}  // namespace qjhost::detail::classdb
