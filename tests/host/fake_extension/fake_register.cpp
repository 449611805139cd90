/*
 * Turns plain C++ descriptions of classes and members into the engine's C structures and registers
 * them. Each add function builds names and property infos as locals, points a structure at them
 * and makes one engine call before they are destroyed. Adding a class also notes its name in a
 * shared list, which the documentation step walks forwards and the unregistration backwards.
 * Classes therefore have to be registered before either step. The remaining functions convert
 * between engine strings or Variants and C++ values for the callbacks.
 */
#include "fake_register.h"

namespace fake {

namespace {

std::vector<std::string> registered;  // in registration order, for the reverse unregistration

// Each info points at its holder's own members, so holders live on the heap and stay in place
// while the vector grows.
std::vector<std::unique_ptr<PropHolder>> holders(const std::vector<PropDef> &defs) {
  std::vector<std::unique_ptr<PropHolder>> out;
  for (const PropDef &s : defs) out.push_back(std::make_unique<PropHolder>(s));
  return out;
}

}  // namespace

void add_class(const char *name, const char *parent, const qgd_class_creation_info4 &info) {
  Name n(name), p(parent);
  api().register_class(library(), n.ptr(), p.ptr(), &info);
  registered.push_back(name);
}

void add_method(const char *cls, const MethodDef &def) {
  Name c(cls), n(def.name);
  auto args = holders(def.args);
  std::vector<qgd_property_info> infos;
  std::vector<qgd_arg_metadata> meta;
  for (auto &h : args) {
    infos.push_back(h->info());
    // Marks integers as 64-bit, which matches the std::int64_t the ptrcall functions read.
    meta.push_back(h->info().type == QGD_TYPE_INT ? QGD_ARG_META_INT_IS_INT64 : QGD_ARG_META_NONE);
  }
  // Without a return description this stays null, and the method is registered as returning
  // nothing.
  std::unique_ptr<PropHolder> ret = def.ret ? std::make_unique<PropHolder>(*def.ret) : nullptr;
  std::vector<qgd_variant_ptr> defaults;
  // The C structure takes mutable pointers. The Variants still belong to def, which has to outlive
  // the call below.
  for (const Var &d : def.defaults) defaults.push_back(const_cast<void *>(d.ptr()));
  qgd_class_method_info info{};
  info.name = n.ptr();
  info.method_userdata = def.userdata;
  info.call_func = def.call;
  info.ptrcall_func = def.ptrcall;
  info.method_flags = def.flags;
  info.has_return_value = ret ? 1 : 0;
  info.return_value_info = ret ? &ret->info() : nullptr;
  info.return_value_metadata = QGD_ARG_META_NONE;
  info.argument_count = static_cast<uint32_t>(infos.size());
  info.arguments_info = infos.data();
  info.arguments_metadata = meta.data();
  info.default_argument_count = static_cast<uint32_t>(defaults.size());
  info.default_arguments = defaults.data();
  api().register_method(library(), c.ptr(), &info);
}

void add_virtual(const char *cls, const char *name, std::vector<PropDef> args) {
  Name c(cls), n(name);
  auto holders_list = holders(args);
  std::vector<qgd_property_info> infos;
  for (auto &h : holders_list) infos.push_back(h->info());
  // A default PropDef has the nil type, which stands for no return value.
  PropHolder ret(PropDef{});
  qgd_class_virtual_method_info info{};
  info.name = n.ptr();
  info.return_value = ret.info();
  info.method_flags = QGD_METHOD_FLAG_NORMAL | QGD_METHOD_FLAG_VIRTUAL;
  info.argument_count = static_cast<uint32_t>(infos.size());
  info.arguments = infos.data();
  info.arguments_metadata = nullptr;
  api().register_virtual(library(), c.ptr(), &info);
}

void add_property(const char *cls, const PropDef &prop, const char *setter, const char *getter) {
  Name c(cls), s(setter), g(getter);
  PropHolder p(prop);
  api().register_property(library(), c.ptr(), &p.info(), s.ptr(), g.ptr());
}

void add_signal(const char *cls, const char *name, std::vector<PropDef> args) {
  Name c(cls), n(name);
  auto list = holders(args);
  std::vector<qgd_property_info> infos;
  for (auto &h : list) infos.push_back(h->info());
  api().register_signal(library(), c.ptr(), n.ptr(), infos.data(), static_cast<qgd_int>(infos.size()));
}

void add_constant(const char *cls, const char *enum_name, const char *name, qgd_int value, bool bitfield) {
  Name c(cls), e(enum_name), n(name);
  api().register_constant(library(), c.ptr(), e.ptr(), n.ptr(), value, bitfield ? 1 : 0);
}

void set_return(qgd_variant_ptr r_return, const Var &value) {
  // The copy constructs over r_return, so the old value is destroyed first. value must not be
  // r_return itself, or it would be gone before the copy.
  api().variant_destroy(r_return);
  api().variant_new_copy(r_return, value.ptr());
}

std::string name_text(qgd_const_string_name_ptr name) {
  Text t;
  // Text starts out with a constructed String. It is destroyed so that the constructor taking a
  // StringName can build in its place, and t releases the new one.
  api().ptr_destructor(QGD_TYPE_STRING)(t.ptr());
  qgd_const_type_ptr args[] = {name};
  api().ptr_constructor(QGD_TYPE_STRING, 2)(t.ptr(), args);
  return t.utf8();
}

void set_string(qgd_string_ptr out, std::string_view text) {
  api().ptr_destructor(QGD_TYPE_STRING)(out);
  api().string_new(out, text.data(), static_cast<qgd_int>(text.size()));
}

void register_classes() {
  registered.clear();
  register_counter_classes();
  register_node_classes();
  register_object_classes();
}

void unregister_classes() {
  // Going backwards removes a child before its parent: FakeChild goes before FakeCounter.
  for (auto it = registered.rbegin(); it != registered.rend(); ++it) {
    Name n(*it);
    api().unregister_class(library(), n.ptr());
  }
  registered.clear();
}

void load_class_docs() {
  for (const std::string &cls : registered) {
    // The name goes into the XML unescaped, so class names must be free of markup characters.
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<class name=\"" + cls + "\"></class>\n";
    api().load_docs(xml.data(), static_cast<qgd_int>(xml.size()));
  }
}

}  // namespace fake
