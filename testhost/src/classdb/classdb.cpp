/*
 * Keeps one process-wide registry of classes by name, guarded by a single shared mutex. Most
 * functions enter through ready(), which defines the native classes on first use, and then take
 * the lock. Lookups start at a class and follow the parent pointers, so the nearest declaration
 * wins. Removing a class drops its name from the map and the order lists but leaves its ClassInfo
 * in storage, so pointers handed out earlier still point at a live object.
 */
#include "classdb/classdb.h"

#include <mutex>
#include <shared_mutex>

#include "classdb/natives.h"

namespace qjhost::detail::classdb {

namespace {

struct Registry {
  std::shared_mutex mutex;  // leaf lock
  // Holds plain pointers to the currently registered classes; storage owns them.
  std::unordered_map<Name, ClassInfo *, NameHash> classes;
  std::vector<Name> extension_order;
  std::vector<Name> all_order;
  std::vector<std::unique_ptr<ClassInfo>> storage;  // every ClassInfo ever made; never freed
};

Registry &registry() {
  static Registry *the_registry = new Registry();  // lives for the process, see class_info.h
  return *the_registry;
}

std::once_flag natives_once;

Registry &ready() {
  // The first caller defines the native classes; other threads wait here until that is done.
  std::call_once(natives_once, define_native_classes);
  return registry();
}

// The caller must already hold the mutex, shared or exclusive.
const ClassInfo *find_locked(Registry &r, Name name) {
  auto it = r.classes.find(name);
  return it == r.classes.end() ? nullptr : it->second;
}

}  // namespace

ClassInfo &define_native(std::string_view name, std::string_view parent, Object *(*construct)(),
                         bool ref_counted) {
  // Uses registry() and not ready(): this runs inside the call_once of ready(), and entering that
  // again would deadlock.
  Registry &r = registry();
  std::unique_lock lock(r.mutex);
  auto info = std::make_unique<ClassInfo>();
  info->name = Name(name);
  // A parent has to be defined before its children; a name not found leaves the parent null.
  info->parent = parent.empty() ? nullptr : find_locked(r, Name(parent));
  info->native = true;
  info->construct = construct;
  // Being ref counted is inherited: a child of a ref counted class is ref counted even when false
  // is passed.
  info->ref_counted = ref_counted || (info->parent && info->parent->ref_counted);
  // Taken before info is moved into storage. Moving the unique_ptr does not move the object, so
  // the reference and the map's pointer stay valid.
  ClassInfo &out = *info;
  r.classes[info->name] = info.get();
  r.all_order.push_back(info->name);
  r.storage.push_back(std::move(info));
  return out;
}

const ClassInfo *find(Name name) {
  Registry &r = ready();
  std::shared_lock lock(r.mutex);
  return find_locked(r, name);
}

bool exists(Name name) {
  return find(name) != nullptr;
}

bool is_parent_class(Name cls, Name parent) {
  Registry &r = ready();
  std::shared_lock lock(r.mutex);
  const ClassInfo *c = find_locked(r, cls);
  const ClassInfo *p = find_locked(r, parent);
  return c && p && c->derives_from(p);
}

const ExtensionMethod *find_extension_method(const ClassInfo *cls, Name method) {
  Registry &r = ready();
  std::shared_lock lock(r.mutex);
  // Stops at the first native class, since method_index is filled for extension classes only.
  for (const ClassInfo *c = cls; c && !c->native; c = c->parent) {
    auto it = c->method_index.find(method);
    if (it != c->method_index.end()) return it->second;
  }
  return nullptr;
}

const NativeMethod *find_native_method(const ClassInfo *cls, Name method) {
  ready();
  // Skips the extension classes and starts at the nearest native one. ready() has returned by now,
  // so the native definitions are complete.
  for (const ClassInfo *c = cls ? cls->native_base() : nullptr; c; c = c->parent) {
    auto it = c->native_index.find(method);
    if (it != c->native_index.end()) return it->second;
  }
  return nullptr;
}

const PropertyDecl *find_property(const ClassInfo *cls, Name property) {
  Registry &r = ready();
  std::shared_lock lock(r.mutex);
  for (const ClassInfo *c = cls; c; c = c->parent) {
    for (const PropertyDecl &p : c->properties) {
      if (p.info.name == property) return &p;
    }
  }
  return nullptr;
}

bool has_signal(const ClassInfo *cls, Name signal) {
  Registry &r = ready();
  std::shared_lock lock(r.mutex);
  for (const ClassInfo *c = cls; c; c = c->parent) {
    for (const SignalDecl &s : c->signals) {
      if (s.name == signal) return true;
    }
  }
  return false;
}

bool has_method(const ClassInfo *cls, Name method) {
  return find_extension_method(cls, method) != nullptr || find_native_method(cls, method) != nullptr;
}

const ConstantDecl *find_constant(const ClassInfo *cls, Name constant, bool no_inheritance) {
  Registry &r = ready();
  std::shared_lock lock(r.mutex);
  // With no_inheritance the step yields null, so the loop ends after cls itself.
  for (const ClassInfo *c = cls; c; c = no_inheritance ? nullptr : c->parent) {
    for (const ConstantDecl &k : c->constants) {
      if (k.name == constant) return &k;
    }
  }
  return nullptr;
}

ClassInfo *add_extension_class(Name name, const ClassInfo *parent, qgd_library_ptr library,
                               const qgd_class_creation_info4 &info) {
  Registry &r = ready();
  std::unique_lock lock(r.mutex);
  // A name already taken, by a native class too, changes nothing and returns null.
  if (r.classes.count(name)) return nullptr;
  auto cls = std::make_unique<ClassInfo>();
  cls->name = name;
  cls->parent = parent;
  cls->native = false;
  cls->ref_counted = parent && parent->ref_counted;
  cls->library = library;
  cls->info = info;
  ClassInfo *out = cls.get();
  r.classes[name] = out;
  r.extension_order.push_back(name);
  r.all_order.push_back(name);
  r.storage.push_back(std::move(cls));
  return out;
}

ClassInfo *find_extension_mutable(Name name) {
  Registry &r = ready();
  std::shared_lock lock(r.mutex);
  auto it = r.classes.find(name);
  if (it == r.classes.end() || it->second->native) return nullptr;
  return it->second;
}

void edit(ClassInfo *cls, const std::function<void(ClassInfo &)> &change) {
  Registry &r = ready();
  std::unique_lock lock(r.mutex);
  // The change runs with the exclusive lock held. It must not call the lookups here, because the
  // mutex is not recursive.
  change(*cls);
}

bool remove_extension_class(Name name) {
  Registry &r = ready();
  std::unique_lock lock(r.mutex);
  auto it = r.classes.find(name);
  if (it == r.classes.end() || it->second->native) return false;
  // Only the registration goes. The same name can be added again later and then gets a new
  // ClassInfo.
  r.classes.erase(it);
  std::erase(r.extension_order, name);
  std::erase(r.all_order, name);
  return true;
}

void remove_all_extension_classes() {
  Registry &r = ready();
  std::unique_lock lock(r.mutex);
  // The loop reads extension_order, so that list is cleared only afterwards.
  for (Name name : r.extension_order) {
    r.classes.erase(name);
    std::erase(r.all_order, name);
  }
  r.extension_order.clear();
}

std::vector<Name> extension_classes() {
  Registry &r = ready();
  std::shared_lock lock(r.mutex);
  return r.extension_order;
}

std::vector<Name> all_classes() {
  Registry &r = ready();
  std::shared_lock lock(r.mutex);
  return r.all_order;
}

}  // namespace qjhost::detail::classdb
