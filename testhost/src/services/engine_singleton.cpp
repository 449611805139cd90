// The "Engine" singleton's script methods.
#include "base/prints.h"
#include "base/text.h"
#include "classdb/classdb.h"
#include "classdb/native_builder.h"
#include "classdb/natives.h"
#include "harness/host_state.h"
#include "object/object_value.h"
#include "scene/scene_tree.h"
#include "variant/convert.h"
#include "variant/dictionary_store.h"
#include "variant/packed_store.h"

namespace qjhost::detail {

namespace {

// May be null, so the callers below test it before use.
HostState *state() {
  return host();
}

// Does nothing without a host, and returns nil in either case.
Value register_singleton(NativeCall &c) {
  if (HostState *h = state()) h->singletons.add(to_name(c.arg(0)), value_object(c.arg(1)), true);
  return Value();
}

Value unregister_singleton(NativeCall &c) {
  if (HostState *h = state()) h->singletons.remove(to_name(c.arg(0)));
  return Value();
}

Value has_singleton(NativeCall &c) {
  HostState *h = state();
  return Value(h && h->singletons.has(to_name(c.arg(0))));
}

Value get_singleton(NativeCall &c) {
  HostState *h = state();
  Name name = to_name(c.arg(0));
  // get is called only for a name that has() confirmed; otherwise the result stays null.
  Object *o = h && h->singletons.has(name) ? h->singletons.get(name) : nullptr;
  // A missing host is treated like an unknown name: the error is printed and a null object
  // returned.
  if (!h || !h->singletons.has(name)) {
    QJH_ERROR(cat("Failed to retrieve non-existent singleton '", name.view(), "'."), "get_singleton_object",
              "core/config/engine.cpp");
  }
  return object_value(o);
}

Value get_singleton_list(NativeCall &) {
  // Starts as an empty packed string array, so both early returns still give the declared type and
  // not nil.
  Value out = convert(Value(), QGD_TYPE_PACKED_STRING_ARRAY);
  HostState *h = state();
  if (!h) return out;
  std::vector<Name> names = h->singletons.names();
  if (names.empty()) return out;
  // Fetched once, then filled with one string for each registered name.
  PackedStore &s = PackedVal::at(&rep(out).u).writable(QGD_TYPE_PACKED_STRING_ARRAY);
  for (Name n : names) s.push_back(Value(n.view()));
  return out;
}

// Gives null until the host is marked as started, even if its tree already exists.
Value get_main_loop(NativeCall &) {
  HostState *h = state();
  return object_value(h && h->started ? static_cast<Object *>(h->tree) : nullptr);
}

// The entries repeat one version in several forms and must be changed together. hex holds one byte
// each for major, minor and patch: 4, 6 and 0 give 0x040600, which is 263680.
Value get_version_info(NativeCall &) {
  DictRef d;
  d.store().get_or_insert(Value("major")) = Value(4);
  d.store().get_or_insert(Value("minor")) = Value(6);
  d.store().get_or_insert(Value("patch")) = Value(0);
  d.store().get_or_insert(Value("hex")) = Value(0x040600);
  d.store().get_or_insert(Value("status")) = Value("stable");
  d.store().get_or_insert(Value("build")) = Value("custom_build");
  d.store().get_or_insert(Value("string")) = Value("4.6-stable (custom_build)");
  return make_value(std::move(d));
}

}  // namespace

// The methods ask for the host on each call and not here, so the class can be defined before a
// host exists.
void define_engine_class() {
  ClassInfo &cls = classdb::define_native("Engine", "Object", nullptr, false);
  NativeClassBuilder(cls)
      .method("register_singleton", &register_singleton,
              {{"name", QGD_TYPE_STRING_NAME}, {"instance", QGD_TYPE_OBJECT, "Object"}})
      .method("unregister_singleton", &unregister_singleton, {{"name", QGD_TYPE_STRING_NAME}})
      .method("has_singleton", &has_singleton, {{"name", QGD_TYPE_STRING_NAME}}, QGD_TYPE_BOOL)
      .is_const()
      .method("get_singleton", &get_singleton, {{"name", QGD_TYPE_STRING_NAME}}, Ret::object("Object"))
      .is_const()
      .method("get_singleton_list", &get_singleton_list, {}, QGD_TYPE_PACKED_STRING_ARRAY)
      .is_const()
      .method(
          "is_editor_hint",
          [](NativeCall &) {
            HostState *h = state();
            // Without a host this is false.
            return Value(h && h->editor_hint.load());
          },
          {}, QGD_TYPE_BOOL)
      .is_const()
      .method(
          "get_process_frames",
          [](NativeCall &) {
            HostState *h = state();
            // Reads the same counter as get_frame of SceneTree, so the two agree; it is 0 without
            // a host.
            return Value(static_cast<std::int64_t>(h ? h->frames.load() : 0));
          },
          {}, QGD_TYPE_INT)
      .is_const()
      .method("get_main_loop", &get_main_loop, {}, Ret::object("MainLoop"))
      .is_const()
      .method("get_version_info", &get_version_info, {}, QGD_TYPE_DICTIONARY)
      .is_const();
}

}  // namespace qjhost::detail
