// Engine: ClassDB queries.
#include "classdb/classdb.h"
#include "classdb/queries.h"
#include "harness/host_state.h"

namespace qjhost {

using namespace detail;

bool Engine::class_exists(std::string_view name) const {
  return classdb::exists(Name(name));
}

// An empty string stands for both an unknown class and a class without a parent; class_exists()
// tells the two apart.
std::string Engine::parent_class(std::string_view name) const {
  const ClassInfo *cls = classdb::find(Name(name));
  return cls && cls->parent ? cls->parent->name.text() : std::string();
}

Value Engine::class_method_list(std::string_view name, bool no_inheritance) const {
  return classdb::method_list(Name(name), no_inheritance);
}

Value Engine::class_property_list(std::string_view name, bool no_inheritance) const {
  return classdb::property_list(Name(name), no_inheritance);
}

Value Engine::class_signal_list(std::string_view name, bool no_inheritance) const {
  return classdb::signal_list(Name(name), no_inheritance);
}

// Passes false for no_inheritance, so constants that an ancestor declares under enum_name are
// found too.
std::vector<std::string> Engine::class_enum_constants(std::string_view cls,
                                                      std::string_view enum_name) const {
  std::vector<std::string> out;
  for (Name n : classdb::enum_constants(Name(cls), Name(enum_name), false)) out.push_back(n.text());
  return out;
}

// The optional keeps a missing constant apart from one whose value is 0.
std::optional<std::int64_t> Engine::class_integer_constant(std::string_view cls,
                                                           std::string_view name) const {
  return classdb::integer_constant(Name(cls), Name(name));
}

// Ancestors are searched as well. A constant outside any enum gives an empty string.
std::string Engine::class_constant_enum(std::string_view cls, std::string_view constant) const {
  return classdb::constant_enum(Name(cls), Name(constant), false).text();
}

std::vector<std::string> Engine::registered_classes() const {
  std::vector<std::string> out;
  for (Name n : classdb::extension_classes()) out.push_back(n.text());
  return out;
}

// Answers for extension classes only: an unknown class and a native one both give nullopt. The
// four values fill ClassFlags by position, and since they are all bools, a changed order here or
// in the struct would still compile but mix up the flags.
std::optional<ClassFlags> Engine::class_flags(std::string_view name) const {
  const ClassInfo *cls = classdb::find(Name(name));
  if (!cls || cls->native) return std::nullopt;
  return ClassFlags{cls->info.is_virtual != 0, cls->info.is_abstract != 0, cls->info.is_exposed != 0,
                    cls->info.is_runtime != 0};
}

}  // namespace qjhost
