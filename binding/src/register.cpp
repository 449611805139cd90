// Registration of the defined classes with the engine.
#include "gdx/register.h"

#include <deque>
#include <exception>

#include "gdx/api.h"
#include "gdx/format.h"
#include "gdx/instance.h"
#include "gdx/print.h"

namespace gdx {
namespace {

using detail::ClassRecord;

// Classes registered now, in registration order. Main thread.
std::vector<ClassRecord *> &registration_order() {
  // The vector is allocated once and never deleted, so no static destructor touches it at exit and
  // it stays usable for a late unregister call.
  static auto *order = new std::vector<ClassRecord *>();
  return *order;
}

// One property info with the engine values it points at; kept at a stable address.
struct EngineProperty {
  StringName name;
  StringName class_name;
  String hint_string;
  qgd_property_info info{};

  // The info takes raw pointers from the three members, which are built before the body runs. A
  // copy of the info is therefore valid only as long as this object lives and its members stay
  // unchanged.
  EngineProperty(const detail::PropertyType &type, std::string_view property_name)
      : name(property_name), class_name(type.class_name), hint_string(type.hint_string) {
    info.type = type.type;
    info.name = name.raw();
    info.class_name = class_name.raw();
    info.hint = type.hint;
    info.hint_string = hint_string.raw();
    info.usage = type.usage;
  }
};

// Property infos for one registration call.
class PropertyList {
 public:
  EngineProperty &add(const detail::PropertyType &type, std::string_view name) {
    // A deque does not move its elements when it grows at the end, so references returned earlier,
    // and the pointers inside their infos, survive later calls.
    return items_.emplace_back(type, name);
  }
  // The infos of a list of argument types, contiguous as the engine wants them.
  std::vector<qgd_property_info> args(const std::vector<detail::Describe> &types,
                                      const std::vector<std::string> &names,
                                      std::vector<qgd_arg_metadata> *meta) {
    std::vector<qgd_property_info> out;
    // The two lists run in parallel: names must hold at least as many entries as types. With three
    // types, meta also gains three entries in the same order.
    for (std::size_t i = 0; i < types.size(); ++i) {
      const detail::PropertyType type = types[i]();
      // Only the info struct is copied out. It still points at strings owned by items_, so this
      // list must outlive the returned vector and the registration call that reads it.
      out.push_back(add(type, names[i]).info);
      if (meta != nullptr) meta->push_back(type.meta);
    }
    return out;
  }

 private:
  std::deque<EngineProperty> items_;
};

// An unset default (monostate) becomes nil. The choice is made at compile time for each
// alternative, so each other one goes to the Variant constructor that fits its type.
Variant default_variant(const DefaultValue &value) {
  return std::visit(
      [](const auto &v) -> Variant {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::monostate>) {
          return Variant();
        } else {
          return Variant(v);
        }
      },
      value);
}

// --- the engine's class callbacks -------------------------------------------------------------

qgd_object_ptr create_instance_cb(void *userdata, qgd_bool notify) {
  // An exception must not unwind into the engine through a C callback, so each failure is reported
  // and turned into a null object.
  try {
    return detail::create_instance(static_cast<ClassRecord *>(userdata), notify != 0);
  } catch (...) {
    GDX_ERROR("create_instance failed.");
    return nullptr;
  }
}

void free_instance_cb(void *, qgd_class_instance_ptr instance) {
  try {
    detail::free_instance(static_cast<detail::InstanceCell *>(instance));
  } catch (...) {
    GDX_ERROR("free_instance failed.");
  }
}

void notification_cb(qgd_class_instance_ptr instance, std::int32_t what, qgd_bool reversed) {
  auto *cell = static_cast<detail::InstanceCell *>(instance);
  // A notification may find a cell that has no object attached; there is then nothing to call.
  if (cell == nullptr || cell->object == nullptr) return;
  // The search goes from the instance's own class up to its bases, and the first class with a
  // handler ends it, even when that handler throws. If C has none but its parent B and grandparent
  // A both do, B's runs and A's is not called from here.
  for (const ClassRecord *cls = cell->cls; cls != nullptr; cls = cls->parent) {
    if (cls->notification.call == nullptr) continue;
    try {
      cls->notification.call(*cell->object, what, reversed != 0);
    } catch (const std::exception &e) {
      GDX_ERROR(format("{}: notification {} failed: {}", cls->name, what, e.what()));
    } catch (...) {
      GDX_ERROR(format("{}: notification {} failed.", cls->name, what));
    }
    return;
  }
}

const detail::EngineVirtualDef *find_engine_virtual(const ClassRecord *cls, qgd_const_string_name_ptr name) {
  // The nearest class wins, so a definition in a derived class hides one of the same name in its
  // base. Definitions whose engine_name is not set, as before registration and after
  // unregistration, are passed over.
  const StringName &wanted = StringName::from_raw(name);
  for (; cls != nullptr; cls = cls->parent)
    for (const auto &def : cls->engine_virtuals)
      if (def->engine_name && *def->engine_name == wanted) return def.get();
  return nullptr;
}

void *get_virtual_call_data_cb(void *userdata, qgd_const_string_name_ptr name, std::uint32_t) {
  try {
    // This pointer comes back as the data argument of call_virtual_with_data_cb. Const is cast
    // away only because the C signature returns a plain void pointer; the receiver casts it back
    // to const.
    return const_cast<detail::EngineVirtualDef *>(
        find_engine_virtual(static_cast<ClassRecord *>(userdata), name));
  } catch (...) {
    return nullptr;
  }
}

void call_virtual_with_data_cb(qgd_class_instance_ptr instance, qgd_const_string_name_ptr, void *data,
                               const qgd_const_type_ptr *args, qgd_type_ptr ret) {
  auto *def = static_cast<const detail::EngineVirtualDef *>(data);
  auto *cell = static_cast<detail::InstanceCell *>(instance);
  if (def == nullptr || cell == nullptr) return;
  def->call(*def, *cell, args, ret);  // catches its own failures
}

qgd_class_call_virtual_fn get_virtual_cb(void *userdata, qgd_const_string_name_ptr name, std::uint32_t) {
  try {
    const detail::EngineVirtualDef *def = find_engine_virtual(static_cast<ClassRecord *>(userdata), name);
    // Null covers three cases: no matching definition, a definition without a direct function,
    // and, below, a failed lookup.
    return def != nullptr ? def->direct : nullptr;
  } catch (...) {
    return nullptr;
  }
}

// --- registration of one class ---------------------------------------------------------------

void register_method(const ClassRecord &cls, detail::MethodDef &def) {
  // The infos passed below point into props, meta and args, so all three have to stay in scope
  // until the engine call at the end returns.
  PropertyList props;
  std::vector<qgd_arg_metadata> meta;
  std::vector<qgd_property_info> args = props.args(def.arg_types, def.arg_names, &meta);
  const detail::PropertyType ret_type = def.return_type();
  // The return info is built even for a method that returns nothing, but then the engine gets a
  // null pointer for it further down.
  EngineProperty &ret = props.add(ret_type, "");

  // The converted defaults are kept in the definition, not in a local, so they outlive this call.
  // Clearing first keeps a second registration from appending them again: two defaults stay two,
  // not four.
  def.default_values.clear();
  for (const DefaultValue &value : def.defaults) def.default_values.push_back(default_variant(value));
  std::vector<qgd_variant_ptr> defaults;
  // The addresses are taken in a second loop, once the vector has its final size. Taking them
  // while it still grows would leave dangling pointers after a reallocation.
  for (Variant &value : def.default_values) defaults.push_back(value.raw());

  const StringName name(def.name);
  qgd_class_method_info info{};
  info.name = const_cast<void *>(name.raw());
  // The engine is given the definition's own address as method data, so the definition must not
  // move or be freed while the class is registered.
  info.method_userdata = &def;
  info.call_func = def.call;
  info.ptrcall_func = def.ptrcall;
  info.method_flags = def.flags();
  info.has_return_value = def.has_return ? 1 : 0;
  info.return_value_info = def.has_return ? &ret.info : nullptr;
  info.return_value_metadata = ret_type.meta;
  info.argument_count = static_cast<std::uint32_t>(args.size());
  info.arguments_info = args.data();
  info.arguments_metadata = meta.data();
  info.default_argument_count = static_cast<std::uint32_t>(defaults.size());
  info.default_arguments = defaults.data();
  api().classdb_register_extension_class_method(library(), cls.engine_name->raw(), &info);
}

void register_script_virtual(const ClassRecord &cls, const detail::ScriptVirtualDef &def) {
  PropertyList props;
  std::vector<qgd_arg_metadata> meta;
  std::vector<qgd_property_info> args = props.args(def.arg_types, def.arg_names, &meta);
  const detail::PropertyType ret_type = def.return_type();
  EngineProperty &ret = props.add(ret_type, "");
  const StringName name(def.name);
  qgd_class_virtual_method_info info{};
  info.name = const_cast<void *>(name.raw());
  info.method_flags =
      QGD_METHOD_FLAG_NORMAL | QGD_METHOD_FLAG_VIRTUAL | (def.is_const ? QGD_METHOD_FLAG_CONST : 0);
  // Unlike in register_method, the return info is copied in by value and there is no has-return
  // flag, so it is filled in for each virtual. Its string pointers still lead into props.
  info.return_value = ret.info;
  info.return_value_metadata = ret_type.meta;
  info.argument_count = static_cast<std::uint32_t>(args.size());
  info.arguments = args.data();
  info.arguments_metadata = meta.data();
  api().classdb_register_extension_class_virtual_method(library(), cls.engine_name->raw(), &info);
}

void register_signal(const ClassRecord &cls, const detail::SignalDef &def) {
  PropertyList props;
  std::vector<qgd_property_info> args = props.args(def.arg_types, def.arg_names, nullptr);
  const StringName name(def.name);
  api().classdb_register_extension_class_signal(library(), cls.engine_name->raw(), name.raw(), args.data(),
                                                static_cast<qgd_int>(args.size()));
}

// It takes the engine name instead of a ClassRecord, so register_enum_constant can also use it for
// a class that has no record.
void register_constant(const StringName &cls, const detail::ConstantDef &def) {
  const StringName enum_name(def.enum_name);
  const StringName name(def.name);
  api().classdb_register_extension_class_integer_constant(library(), cls.raw(), enum_name.raw(), name.raw(),
                                                          def.value, 0);
}

void register_property(ClassRecord &cls, const detail::PropertyDef &def) {
  const detail::MethodDef *getter = cls.find_method(def.getter);
  // A missing getter costs only this property: the error is reported and the rest of the class is
  // still registered.
  if (getter == nullptr) {
    GDX_ERROR(format("{}: property '{}' has no getter '{}'.", cls.name, def.name, def.getter));
    return;
  }
  detail::PropertyType type = cls.property_type(def);
  // An explicit usage replaces the type's usage except for these two bits, which describe the type
  // itself. An enum property given its own usage thus still carries the enum flag.
  const std::uint32_t type_usage = type.usage & (QGD_USAGE_CLASS_IS_ENUM | QGD_USAGE_NIL_IS_VARIANT);
  if (def.usage) type.usage = *def.usage | type_usage;
  // The hint and its string are replaced as a pair, since the string only has meaning together
  // with its hint.
  if (def.hint) {
    type.hint = *def.hint;
    type.hint_string = def.hint_string;
  }
  // The overrides have to be finished by now: add() copies the type's fields into the engine info,
  // and later changes to type would not reach it.
  PropertyList props;
  EngineProperty &info = props.add(type, def.name);
  const StringName setter(def.setter);
  const StringName getter_name(def.getter);
  api().classdb_register_extension_class_property(library(), cls.engine_name->raw(), &info.info, setter.raw(),
                                                  getter_name.raw());
}

// Each hook has its own try block, so one that throws is reported and the hooks after it still
// run.
void run_hooks(const ClassRecord &cls, const std::vector<std::function<void()>> &hooks, const char *when) {
  for (const auto &hook : hooks) {
    try {
      hook();
    } catch (const std::exception &e) {
      GDX_ERROR(format("{}: {} failed: {}", cls.name, when, e.what()));
    } catch (...) {
      GDX_ERROR(format("{}: {} failed.", cls.name, when));
    }
  }
}

void register_class(ClassRecord &cls) {
  // Definition errors are reported but do not stop the registration.
  for (const std::string &error : cls.definition_errors) GDX_ERROR(error);
  cls.parent = detail::find_class_record(cls.base);
  // A defined base must be registered before its derived classes. If it is not, this class stays
  // unregistered, and so do the classes deriving from it that are handled afterwards.
  if (cls.parent != nullptr && !cls.parent->registered.load()) {
    GDX_ERROR(format("{}: its base '{}' is not registered yet.", cls.name, cls.base));
    return;
  }
  // The native base is the first ancestor without a record of its own. If B extends A and A
  // extends Node, A gets "Node" from its own base and B takes it over from A.
  cls.native_base = cls.parent != nullptr ? cls.parent->native_base : cls.base;
  // The name must exist before the steps below, since each register function and the callbacks'
  // error-free path through the engine API rely on it.
  cls.engine_name.emplace(cls.name);
  cls.native_name.emplace(cls.native_base);
  const StringName base(cls.base);

  qgd_class_creation_info4 info{};
  info.is_virtual = 0;
  info.is_abstract = cls.instantiable ? 0 : 1;
  info.is_exposed = 1;
  info.is_runtime = 0;
  info.notification_func = &notification_cb;
  info.create_instance_func = &create_instance_cb;
  info.free_instance_func = &free_instance_cb;
  info.get_virtual_func = &get_virtual_cb;
  info.get_virtual_call_data_func = &get_virtual_call_data_cb;
  info.call_virtual_with_data_func = &call_virtual_with_data_cb;
  // The engine hands this address back to create_instance_cb and the virtual lookups, so the
  // record must stay where it is while the class is registered.
  info.class_userdata = &cls;
  api().classdb_register_extension_class5(library(), cls.engine_name->raw(), base.raw(), &info);
  cls.tag = api().classdb_get_class_tag(cls.engine_name->raw());

  // Until these names are set, find_engine_virtual skips the definitions, so an override cannot be
  // found earlier than this.
  for (auto &def : cls.engine_virtuals) def->engine_name.emplace(def->name);
  for (auto &def : cls.methods) register_method(cls, *def);
  for (const auto &def : cls.script_virtuals) register_script_virtual(cls, def);
  for (const auto &def : cls.signals) register_signal(cls, def);
  // Late constants are left out because register_enum_constant sends those to the engine itself.
  for (const auto &def : cls.constants)
    if (!def.late) register_constant(*cls.engine_name, def);
  // Properties come after the methods because they name their getter and setter, which the engine
  // should already know by then.
  for (const auto &def : cls.properties) register_property(cls, def);

  // The flag is set last, with release order, so a thread that reads true with an acquiring load
  // also sees the names, parent and tag written above. The after_register hooks then run on a
  // class already marked registered.
  cls.registered.store(true, std::memory_order_release);
  registration_order().push_back(&cls);
  run_hooks(cls, cls.after_register, "after_register");
}

void unregister_class(ClassRecord &cls) {
  // The hooks come first, while the class and its engine names are still intact. The names are
  // reset only after the engine call that needs them.
  run_hooks(cls, cls.before_unregister, "before_unregister");
  api().classdb_unregister_extension_class(library(), cls.engine_name->raw());
  cls.registered.store(false, std::memory_order_release);
  cls.tag = nullptr;
  // Destroying these values calls into the engine, so it has to happen while the engine is still
  // there.
  for (auto &def : cls.methods) def->default_values.clear();
  for (auto &def : cls.engine_virtuals) def->engine_name.reset();
  cls.engine_name.reset();
  cls.native_name.reset();
}

}  // namespace

void register_classes(Level level) {
  // Classes are taken in record order, so a base has to come before its derived classes. Those
  // already registered are skipped, which makes a repeated call for the same level harmless to
  // them.
  for (ClassRecord *cls : detail::class_records())
    if (cls->level == level && !cls->registered.load()) register_class(*cls);
}

void unregister_classes(Level level) {
  auto &order = registration_order();
  // Going backwards takes derived classes out before their bases. The test reads i before lowering
  // it, so three entries are visited as 2, 1, 0, and erasing entry i shifts only entries already
  // visited.
  for (std::size_t i = order.size(); i-- > 0;) {
    ClassRecord *cls = order[i];
    if (cls->level != level) continue;
    order.erase(order.begin() + static_cast<std::ptrdiff_t>(i));
    unregister_class(*cls);
  }
}

void register_documentation() {
  for (const ClassRecord *cls : registration_order()) {
    const std::string xml = class_reference_xml(*cls);
    api().editor_help_load_xml_from_utf8_chars_and_len(xml.data(), static_cast<qgd_int>(xml.size()));
  }
}

void reset_registration() {
  // The engine these values belonged to is gone: they are abandoned, never released (their
  // release would call into it). Heap blocks go to a list that stays reachable.
  static auto *abandoned = new std::vector<std::vector<Variant>>();
  for (ClassRecord *cls : detail::class_records()) {
    cls->registered.store(false);
    cls->tag = nullptr;
    for (auto &def : cls->methods) {
      // After this move the definition's vector is empty and owns no heap block, so the fresh one
      // can be constructed over it without losing anything.
      if (!def->default_values.empty()) abandoned->push_back(std::move(def->default_values));
      new (&def->default_values) std::vector<Variant>();
    }
    // Constructing over the old optional skips its destructor on purpose; a plain reset() would
    // release the name through the engine that is gone.
    new (&cls->engine_name) std::optional<StringName>();
    new (&cls->native_name) std::optional<StringName>();
    for (auto &def : cls->engine_virtuals) new (&def->engine_name) std::optional<StringName>();
  }
  registration_order().clear();
}

std::vector<std::string> registered_class_names() {
  std::vector<std::string> out;
  for (const ClassRecord *cls : registration_order()) out.push_back(cls->name);
  return out;
}

void register_enum_constant(std::string_view class_name, std::string_view enum_name,
                            std::string_view constant, std::int64_t value) {
  const detail::ConstantDef def{std::string(constant), std::string(enum_name), value, {}, true};
  // The engine is told first and in each case; the record below is only updated if the class has
  // one.
  register_constant(StringName(class_name), def);
  if (ClassRecord *cls = detail::find_class_record(class_name)) {
    // Duplicates are judged by constant name alone, without the enum name. The entry already in
    // the record is kept, so repeated calls do not make the list grow.
    for (const auto &existing : cls->constants)
      if (existing.name == def.name) return;
    cls->constants.push_back(def);
  }
}

}  // namespace gdx
