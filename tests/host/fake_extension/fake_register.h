// Registration helpers of the fake: they keep the storage the C structures point at alive for
// the length of one registration call.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "fake_api.h"

namespace fake {

struct PropDef {
  qgd_variant_type type = QGD_TYPE_NIL;
  const char *name = "";
  const char *class_name = "";
  uint32_t hint = QGD_HINT_NONE;
  const char *hint_string = "";
  uint32_t usage = QGD_USAGE_DEFAULT;
};

class PropHolder {
 public:
  explicit PropHolder(const PropDef &def)
      : name_(def.name), class_name_(def.class_name), hint_string_(def.hint_string) {
    info_ =
        qgd_property_info{def.type, name_.ptr(), class_name_.ptr(), def.hint, hint_string_.ptr(), def.usage};
  }
  qgd_property_info &info() { return info_; }

 private:
  Name name_;
  Name class_name_;
  Text hint_string_;
  qgd_property_info info_;
};

struct MethodDef {
  const char *name;
  qgd_method_call_fn call = nullptr;
  qgd_method_ptrcall_fn ptrcall = nullptr;
  uint32_t flags = QGD_METHOD_FLAG_NORMAL;
  std::optional<PropDef> ret;
  std::vector<PropDef> args;
  std::vector<Var> defaults;
  void *userdata = nullptr;
};

void add_class(const char *name, const char *parent, const qgd_class_creation_info4 &info);
void add_method(const char *cls, const MethodDef &def);
void add_virtual(const char *cls, const char *name, std::vector<PropDef> args);
void add_property(const char *cls, const PropDef &prop, const char *setter, const char *getter);
void add_signal(const char *cls, const char *name, std::vector<PropDef> args);
void add_constant(const char *cls, const char *enum_name, const char *name, qgd_int value,
                  bool bitfield = false);

// Writing into a constructed Variant the engine handed over.
void set_return(qgd_variant_ptr r_return, const Var &value);
// The text of a StringName.
std::string name_text(qgd_const_string_name_ptr name);
// Assigns text to a constructed String.
void set_string(qgd_string_ptr out, std::string_view text);

// Classes (each in its own file).
void register_counter_classes();
void register_node_classes();
void register_object_classes();

}  // namespace fake
