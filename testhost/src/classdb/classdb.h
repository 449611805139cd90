// ClassDB: the classes by name. Native classes are defined once per process; extension classes
// come and go with registration. Lookups from any thread take a shared lock, registration an
// exclusive one; the lock is a leaf and never held while anything is called.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "classdb/class_info.h"

namespace qjhost::detail::classdb {

const ClassInfo *find(Name name);
bool exists(Name name);
bool is_parent_class(Name cls, Name parent);  // cls is parent or derives from it

// Lookups along the class chain (extension classes, then the native ones).
const ExtensionMethod *find_extension_method(const ClassInfo *cls, Name method);
const NativeMethod *find_native_method(const ClassInfo *cls, Name method);
const PropertyDecl *find_property(const ClassInfo *cls, Name property);
bool has_signal(const ClassInfo *cls, Name signal);
bool has_method(const ClassInfo *cls, Name method);  // bound methods (extension and native)
const ConstantDecl *find_constant(const ClassInfo *cls, Name constant, bool no_inheritance);

// Registration (main thread, during the initialization levels).
ClassInfo *add_extension_class(Name name, const ClassInfo *parent, qgd_library_ptr library,
                               const qgd_class_creation_info4 &info);
ClassInfo *find_extension_mutable(Name name);
// Runs an edit of a registered class under the exclusive lock.
void edit(ClassInfo *cls, const std::function<void(ClassInfo &)> &change);
bool remove_extension_class(Name name);
void remove_all_extension_classes();
std::vector<Name> extension_classes();  // in registration order
std::vector<Name> all_classes();

// Native classes: defined at first use of the registry (classdb/natives.cpp).
ClassInfo &define_native(std::string_view name, std::string_view parent, Object *(*construct)(),
                         bool ref_counted);

}  // namespace qjhost::detail::classdb
