// Resolving the interface table by name.
#include "gdx/api.h"

#include <string>

// The name cache through gdx/string.h: its inline lookup needs StringName complete.
#include "gdx/string.h"

namespace gdx {
namespace {

// Fills one shared table of engine function pointers, which the rest of the binding reads through
// api(). load_api works in two stages: it first looks up functions by name, then calls some of
// those to fetch constructors, destructors, converters and equality operators. Whatever does not
// resolve is collected as text, and the table counts as loaded only when that list stays empty.
// The globals are set by plain assignment, so a load must be finished before other threads use the
// table.
Api g_api;
qgd_library_ptr g_library = nullptr;
bool g_loaded = false;

const char *type_label(qgd_variant_type type) {
  switch (type) {
    case QGD_TYPE_BOOL:
      return "BOOL";
    case QGD_TYPE_INT:
      return "INT";
    case QGD_TYPE_FLOAT:
      return "FLOAT";
    case QGD_TYPE_STRING:
      return "STRING";
    case QGD_TYPE_STRING_NAME:
      return "STRING_NAME";
    case QGD_TYPE_VECTOR3I:
      return "VECTOR3I";
    case QGD_TYPE_RID:
      return "RID";
    case QGD_TYPE_OBJECT:
      return "OBJECT";
    case QGD_TYPE_CALLABLE:
      return "CALLABLE";
    case QGD_TYPE_DICTIONARY:
      return "DICTIONARY";
    case QGD_TYPE_ARRAY:
      return "ARRAY";
    case QGD_TYPE_PACKED_BYTE_ARRAY:
      return "PACKED_BYTE_ARRAY";
    default:
      return "?";
  }
}

}  // namespace

bool load_api(qgd_get_proc_address_fn get_proc_address, qgd_library_ptr library,
              std::vector<std::string> *missing) {
  // Clearing everything first means a repeated or failed load keeps no pointers from an earlier
  // one.
  g_loaded = false;
  g_api = Api{};
  g_library = library;
  std::vector<std::string> absent;
  // Without a lookup function nothing can be resolved, so the table stays empty and the list has
  // this one entry. The caller may pass null for missing.
  if (get_proc_address == nullptr) {
    absent.emplace_back("get_proc_address");
    if (missing != nullptr) *missing = std::move(absent);
    return false;
  }

// The member name doubles as the lookup string, so renaming a member changes what is asked for. A
// failure is noted and the loop goes on, so one load reports all absent names.
#define GDX_API_RESOLVE(name, type)                             \
  g_api.name = reinterpret_cast<type>(get_proc_address(#name)); \
  if (g_api.name == nullptr) absent.emplace_back(#name);
  GDX_API_FUNCTIONS(GDX_API_RESOLVE)
#undef GDX_API_RESOLVE

  // The builtin pointers come through three of the functions above.
  if (g_api.variant_get_ptr_constructor != nullptr) {
// With QGD_TYPE_STRING and index 1, the entry would read "variant_get_ptr_constructor(STRING, 1)".
#define GDX_API_RESOLVE_CTOR(name, type, index)                \
  g_api.name = g_api.variant_get_ptr_constructor(type, index); \
  if (g_api.name == nullptr)                                   \
    absent.push_back(std::string("variant_get_ptr_constructor(") + type_label(type) + ", " #index ")");
    GDX_API_CONSTRUCTORS(GDX_API_RESOLVE_CTOR)
#undef GDX_API_RESOLVE_CTOR
  }
  if (g_api.variant_get_ptr_destructor != nullptr) {
#define GDX_API_RESOLVE_DTOR(name, type)               \
  g_api.name = g_api.variant_get_ptr_destructor(type); \
  if (g_api.name == nullptr)                           \
    absent.push_back(std::string("variant_get_ptr_destructor(") + type_label(type) + ")");
    GDX_API_DESTRUCTORS(GDX_API_RESOLVE_DTOR)
#undef GDX_API_RESOLVE_DTOR
  }
  if (g_api.get_variant_from_type_constructor != nullptr &&
      g_api.get_variant_to_type_constructor != nullptr) {
// Both tables are indexed by the type value itself, so their size must exceed the largest type in
// the list.
#define GDX_API_RESOLVE_CONVERT(type)                                                             \
  g_api.from_type[type] = g_api.get_variant_from_type_constructor(type);                          \
  if (g_api.from_type[type] == nullptr)                                                           \
    absent.push_back(std::string("get_variant_from_type_constructor(") + type_label(type) + ")"); \
  g_api.to_type[type] = g_api.get_variant_to_type_constructor(type);                              \
  if (g_api.to_type[type] == nullptr)                                                             \
    absent.push_back(std::string("get_variant_to_type_constructor(") + type_label(type) + ")");
    GDX_API_CONVERTED_TYPES(GDX_API_RESOLVE_CONVERT)
#undef GDX_API_RESOLVE_CONVERT
  }
  if (g_api.variant_get_ptr_operator_evaluator != nullptr) {
    g_api.name_equal =
        g_api.variant_get_ptr_operator_evaluator(QGD_OP_EQUAL, QGD_TYPE_STRING_NAME, QGD_TYPE_STRING_NAME);
    if (g_api.name_equal == nullptr)
      absent.emplace_back("variant_get_ptr_operator_evaluator(EQUAL, STRING_NAME, STRING_NAME)");
    g_api.string_equal =
        g_api.variant_get_ptr_operator_evaluator(QGD_OP_EQUAL, QGD_TYPE_STRING, QGD_TYPE_STRING);
    if (g_api.string_equal == nullptr)
      absent.emplace_back("variant_get_ptr_operator_evaluator(EQUAL, STRING, STRING)");
  }

  // Reached even when entries are absent, but not after the early return above.
  detail::new_name_generation();
  // Must be read before the next line moves the list away.
  g_loaded = absent.empty();
  if (missing != nullptr) *missing = std::move(absent);
  return g_loaded;
}

// Returns the live table, not a copy, so a held reference sees the effect of a later load_api.
const Api &api() {
  return g_api;
}
qgd_library_ptr library() {
  return g_library;
}
bool api_loaded() {
  return g_loaded;
}

}  // namespace gdx
