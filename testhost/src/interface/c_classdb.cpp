// ClassDB functions of the interface: construction, class tags and the registration of
// extension classes with their methods, virtuals, constants, properties and signals.
#include <algorithm>
#include <cstring>

#include "base/prints.h"
#include "base/text.h"
#include "classdb/classdb.h"
#include "classdb/instantiate.h"
#include "harness/host_state.h"
#include "interface/proc_table.h"

namespace qjhost::detail {

namespace {

// Source path passed with the errors of the registration functions. The construction and property
// checks below name class_db.cpp instead.
constexpr const char *kFile = "core/extension/gdextension.cpp";

qgd_object_ptr construct_object2(qgd_const_string_name_ptr class_name) {
  const ClassInfo *cls = classdb::find(Name::at(class_name));
  // An unknown name and a class that cannot be built are told apart only by the printed error; the
  // caller gets null for both.
  if (!cls) {
    QJH_ERROR(cat("Class '", Name::at(class_name).view(), "' not found."),
              "instantiate_without_postinitialization", "core/object/class_db.cpp");
    return nullptr;
  }
  Object *o = construct_object(cls, false);
  if (!o) {
    QJH_ERROR(cat("Class '", Name::at(class_name).view(), "' or its base class cannot be instantiated."),
              "instantiate_without_postinitialization", "core/object/class_db.cpp");
  }
  return o;
}

// An extension class carries the tag of its nearest native ancestor, as in the engine: a cast
// to it checks the native base only.
void *class_tag(qgd_const_string_name_ptr class_name) {
  // The tag is the address of a ClassInfo, which object_cast_to turns back into that type. An
  // unknown class gives a null tag, and a cast with a null tag fails. For an extension class B
  // derived from an extension class A on a native class N, the tag is that of N, so a plain N also
  // passes a cast to B.
  const ClassInfo *cls = classdb::find(Name::at(class_name));
  return const_cast<ClassInfo *>(cls ? cls->native_base() : nullptr);
}

bool known_library(qgd_library_ptr library) {
  // Without a host no library is known, so registration is refused then instead of reading a null
  // state.
  HostState *h = host();
  return h && h->extensions.find(library) != nullptr;
}

// The registered class of this library, or null with the engine's error printed.
ClassInfo *own_class(qgd_library_ptr library, qgd_const_string_name_ptr class_name, const char *function) {
  ClassInfo *cls = classdb::find_extension_mutable(Name::at(class_name));
  // A class that belongs to another library is treated just like a missing one. This keeps one
  // library from adding members to the class of another. The error is printed here under the
  // caller's function name, so callers just return on null.
  if (!cls || cls->library != library) {
    QJH_ERROR(cat("Attempt to register an item of class '", Name::at(class_name).view(),
                  "', which is not an extension class of this library."),
              function, kFile);
    return nullptr;
  }
  return cls;
}

void register_class(qgd_library_ptr library, qgd_const_string_name_ptr class_name,
                    qgd_const_string_name_ptr parent_name, const qgd_class_creation_info4 *info) {
  const Name name = Name::at(class_name);
  const Name parent = Name::at(parent_name);
  // The checks run before anything is stored, so a refused registration leaves the class database
  // as it was. A null info is reported with the same message as an unknown library, and it must be
  // caught here because the later checks read its fields.
  if (!known_library(library) || !info) {
    QJH_ERROR(cat("Attempt to register extension class '", name.view(), "' from an unknown library."),
              "_register_extension_class_internal", kFile);
    return;
  }
  if (classdb::exists(name)) {
    QJH_ERROR(cat("Attempt to register extension class '", name.view(),
                  "', which appears to be already registered."),
              "_register_extension_class_internal", kFile);
    return;
  }
  // The parent has to be registered before its child: with B derived from A, registering B first
  // fails here. The pointer found is handed on to add_extension_class, so the lookup is not
  // repeated.
  const ClassInfo *parent_info = classdb::find(parent);
  if (!parent_info) {
    QJH_ERROR(cat("Attempt to register extension class '", name.view(),
                  "', which inherits from unknown class '", parent.view(), "'."),
              "_register_extension_class_internal", kFile);
    return;
  }
  // Required even of abstract and virtual classes, unlike create_instance_func.
  if (!info->free_instance_func) {
    QJH_ERROR(cat("Extension class '", name.view(), "' has no free_instance_func."),
              "_register_extension_class_internal", kFile);
    return;
  }
  // A missing create function is accepted only if the class is marked abstract or virtual. Either
  // flag is enough.
  if (!info->create_instance_func && !info->is_abstract && !info->is_virtual) {
    QJH_ERROR(cat("Extension class '", name.view(),
                  "' has no create_instance_func and is neither abstract nor virtual."),
              "_register_extension_class_internal", kFile);
    return;
  }
  classdb::add_extension_class(name, parent_info, library, *info);
}

std::vector<PropInfo> props(const qgd_property_info *list, std::size_t count) {
  std::vector<PropInfo> out;
  // With a count of 0 the list is never read. Callers rely on this and pass 0 whenever the list
  // pointer is null.
  for (std::size_t i = 0; i < count; ++i) out.push_back(prop_from_c(list[i]));
  return out;
}

void register_method(qgd_library_ptr library, qgd_const_string_name_ptr class_name,
                     const qgd_class_method_info *info) {
  ClassInfo *cls = own_class(library, class_name, "_register_extension_class_method");
  // For a class that is not found own_class has already printed the error; a null info ends the
  // call without one.
  if (!cls || !info) return;
  // The method is built completely outside the class. Each early return below frees it through
  // this pointer, and the class has not been touched yet.
  auto m = std::make_unique<ExtensionMethod>();
  m->name = Name::at(info->name);
  m->userdata = info->method_userdata;
  m->call = info->call_func;
  m->ptrcall = info->ptrcall_func;
  m->flags = info->method_flags;
  m->has_return = info->has_return_value != 0;
  // The return info is read only if the method says it returns something and the pointer is set;
  // otherwise return_info keeps its default.
  if (m->has_return && info->return_value_info) m->return_info = prop_from_c(*info->return_value_info);
  m->return_metadata = info->return_value_metadata;
  m->args = props(info->arguments_info, info->arguments_info ? info->argument_count : 0);
  if (info->arguments_metadata) {
    m->arg_metadata.assign(info->arguments_metadata, info->arguments_metadata + info->argument_count);
  }
  // Defaults may cover all arguments but not more: a method with 2 arguments can have 0, 1 or 2 of
  // them. The check stands before the loop that reads the default values.
  if (info->default_argument_count > info->argument_count) {
    QJH_ERROR(cat("Method '", m->name.view(), "' has more default arguments than arguments."),
              "_register_extension_class_method", kFile);
    return;
  }
  for (uint32_t i = 0; i < info->default_argument_count; ++i)
    m->defaults.push_back(value_at(info->default_arguments[i]));
  // One of the two entry points is enough; a method with neither could not be called at all.
  if (!m->call && !m->ptrcall) {
    QJH_ERROR(cat("Method '", m->name.view(), "' has neither call_func nor ptrcall_func."),
              "_register_extension_class_method", kFile);
    return;
  }
  bool duplicate = false;
  // The duplicate check and the insertion share one edit, so both see the same state of the class.
  // The return inside the lambda leaves only the lambda, which is why the outcome travels out
  // through the flag and is reported afterwards.
  classdb::edit(cls, [&](ClassInfo &c) {
    if (c.method_index.count(m->name)) {
      duplicate = true;
      return;
    }
    // The index holds a plain pointer and the methods list owns the object. The pointer must be
    // taken before the move on the next line, since m is null after it. An entry removed from the
    // list must leave the index too, or the index dangles.
    c.method_index[m->name] = m.get();
    c.methods.push_back(std::move(m));
  });
  if (duplicate) {
    // The name is read from info because m has been moved away whenever the insertion succeeded.
    // On a duplicate m still owns the new method and frees it on return, so the first registration
    // stays in force.
    QJH_ERROR(
        cat("Method '", Name::at(info->name).view(), "' already exists in class '", cls->name.view(), "'."),
        "_register_extension_class_method", kFile);
  }
}

// One field of an interface struct at the offset the engine reads it from.
template <class T>
T field_at(const void *base, std::size_t offset) {
  // Copying the bytes avoids reading through a pointer of the wrong struct type and makes no
  // demand on alignment. T has to be trivially copyable for this to be valid.
  T value;
  std::memcpy(&value, static_cast<const unsigned char *>(base) + offset, sizeof(T));
  return value;
}

// The engine's GDExtensionClassVirtualMethodInfo on a 64-bit build (88 bytes). Read at these
// offsets rather than through the shared header's struct, so that a library declaring the struct
// otherwise is read as the engine would read it.
namespace virtual_info {
// The offsets follow from the field sizes. The flags take 4 bytes at 8 and are padded up to 16,
// the property info fills 48 bytes from 16 to 64, two 4-byte fields follow at 64 and 68, and two
// pointers at 72 and 80 end the struct at 88. A change to one offset must keep this sum.
constexpr std::size_t kName = 0;
constexpr std::size_t kMethodFlags = 8;
constexpr std::size_t kReturnValue = 16;  // a property info by value
constexpr std::size_t kReturnMetadata = 64;
constexpr std::size_t kArgumentCount = 68;
constexpr std::size_t kArguments = 72;
constexpr std::size_t kArgumentsMetadata = 80;
}  // namespace virtual_info

void register_virtual(qgd_library_ptr library, qgd_const_string_name_ptr class_name,
                      const qgd_class_virtual_method_info *info) {
  ClassInfo *cls = own_class(library, class_name, "_register_extension_class_virtual_method");
  if (!cls || !info) return;
  using namespace virtual_info;
  VirtualDecl v;
  // The struct holds a pointer to the name, not the name itself, so the pointer is fetched first
  // and then read as a Name.
  v.name = Name::at(field_at<qgd_string_name_ptr>(info, kName));
  v.flags = field_at<std::uint32_t>(info, kMethodFlags);
  v.return_info = prop_from_c(field_at<qgd_property_info>(info, kReturnValue));
  v.return_metadata = field_at<qgd_arg_metadata>(info, kReturnMetadata);
  const auto count = field_at<std::uint32_t>(info, kArgumentCount);
  const auto *args = field_at<const qgd_property_info *>(info, kArguments);
  const auto *meta = field_at<const qgd_arg_metadata *>(info, kArgumentsMetadata);
  // The count is applied only to a list that is present. Arguments and metadata are separate
  // arrays of the same length, and either pointer may be null.
  v.args = props(args, args ? count : 0);
  if (meta) v.arg_metadata.assign(meta, meta + count);
  classdb::edit(cls, [&](ClassInfo &c) { c.virtuals.push_back(std::move(v)); });
}

void register_constant(qgd_library_ptr library, qgd_const_string_name_ptr class_name,
                       qgd_const_string_name_ptr enum_name, qgd_const_string_name_ptr constant_name,
                       qgd_int value, qgd_bool is_bitfield) {
  ClassInfo *cls = own_class(library, class_name, "_register_extension_class_integer_constant");
  if (!cls) return;
  // Without an enum name the constant gets an empty Name as its enum, meaning it belongs to none.
  ConstantDecl k{Name::at(constant_name), enum_name ? Name::at(enum_name) : Name(), value, is_bitfield != 0};
  bool duplicate = false;
  classdb::edit(cls, [&](ClassInfo &c) {
    // Only the constant's name is compared, not its enum. A constant kept in one enum therefore
    // blocks the same name in another enum of the class, and the first value stays.
    duplicate = std::any_of(c.constants.begin(), c.constants.end(),
                            [&](const ConstantDecl &x) { return x.name == k.name; });
    if (!duplicate) c.constants.push_back(k);
  });
  if (duplicate) {
    QJH_ERROR(cat("Constant '", k.name.view(), "' already exists in class '", cls->name.view(), "'."),
              "_register_extension_class_integer_constant", kFile);
  }
}

void register_property(qgd_library_ptr library, qgd_const_string_name_ptr class_name,
                       const qgd_property_info *info, qgd_const_string_name_ptr setter,
                       qgd_const_string_name_ptr getter) {
  ClassInfo *cls = own_class(library, class_name, "_register_extension_class_property");
  if (!cls || !info) return;
  // A null setter or getter becomes an empty Name, which skips the matching check below. A
  // property can thus be registered with one accessor or none.
  PropertyDecl p{prop_from_c(*info), setter ? Name::at(setter) : Name(), getter ? Name::at(getter) : Name()};
  const char *file = "core/object/class_db.cpp";
  // Accessors are looked up at registration, so a library must register the methods first and the
  // property after them. A failed check returns before the edit and no part of the property is
  // kept.
  if (!p.setter.empty() && !classdb::has_method(cls, p.setter)) {
    QJH_ERROR(cat("Invalid setter '", cls->name.view(), "::", p.setter.view(), "' for property '",
                  p.info.name.view(), "'."),
              "add_property", file);
    return;
  }
  if (!p.getter.empty() && !classdb::has_method(cls, p.getter)) {
    QJH_ERROR(cat("Invalid getter '", cls->name.view(), "::", p.getter.view(), "' for property '",
                  p.info.name.view(), "'."),
              "add_property", file);
    return;
  }
  classdb::edit(cls, [&](ClassInfo &c) { c.properties.push_back(std::move(p)); });
}

void register_signal(qgd_library_ptr library, qgd_const_string_name_ptr class_name,
                     qgd_const_string_name_ptr signal, const qgd_property_info *args, qgd_int count) {
  ClassInfo *cls = own_class(library, class_name, "_register_extension_class_signal");
  if (!cls) return;
  // A negative count has to be caught before the conversion to an unsigned size: -1 would become
  // the largest 64-bit value and props would run far past the list. It registers a signal without
  // arguments instead.
  SignalDecl s{Name::at(signal), props(args, args && count > 0 ? static_cast<std::size_t>(count) : 0)};
  classdb::edit(cls, [&](ClassInfo &c) { c.signals.push_back(std::move(s)); });
}

void unregister_class(qgd_library_ptr library, qgd_const_string_name_ptr class_name) {
  ClassInfo *cls = classdb::find_extension_mutable(Name::at(class_name));
  // The same ownership test as in own_class, written out here because the message differs. A
  // library can remove only its own classes, and a second removal of the same class ends in this
  // error.
  if (!cls || cls->library != library) {
    QJH_ERROR(cat("Attempt to unregister unexisting extension class '", Name::at(class_name).view(), "'."),
              "_unregister_extension_class", kFile);
    return;
  }
  classdb::remove_extension_class(Name::at(class_name));
}

}  // namespace

void add_classdb_procs(std::vector<ProcEntry> &out) {
  // Each function is paired with the function type its entry name stands for. When a signature
  // here changes, that type and the libraries calling through it must agree.
  out.insert(out.end(),
             {
                 {"classdb_construct_object2", proc<qgd_classdb_construct_object2_fn>(&construct_object2)},
                 {"classdb_get_class_tag", proc<qgd_classdb_get_class_tag_fn>(&class_tag)},
                 {"classdb_register_extension_class5",
                  proc<qgd_classdb_register_extension_class5_fn>(&register_class)},
                 {"classdb_register_extension_class_method",
                  proc<qgd_classdb_register_extension_class_method_fn>(&register_method)},
                 {"classdb_register_extension_class_virtual_method",
                  proc<qgd_classdb_register_extension_class_virtual_method_fn>(&register_virtual)},
                 {"classdb_register_extension_class_integer_constant",
                  proc<qgd_classdb_register_extension_class_integer_constant_fn>(&register_constant)},
                 {"classdb_register_extension_class_property",
                  proc<qgd_classdb_register_extension_class_property_fn>(&register_property)},
                 {"classdb_register_extension_class_signal",
                  proc<qgd_classdb_register_extension_class_signal_fn>(&register_signal)},
                 {"classdb_unregister_extension_class",
                  proc<qgd_classdb_unregister_extension_class_fn>(&unregister_class)},
             });
}

}  // namespace qjhost::detail
