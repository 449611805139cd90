// The native methods of RefCounted. unreference() never deletes: the caller does, as in the
// engine (through object_destroy).
#include "classdb/classdb.h"
#include "classdb/native_builder.h"
#include "classdb/natives.h"
#include "object/ref_counted.h"

namespace qjhost::detail {

namespace {

// The new object already has count 1, which belongs to nobody until the first init_ref() claims
// it. The class is looked up by name on each construction, so it must be registered before this
// runs.
Object *construct_ref_counted() {
  return new RefCounted(classdb::find(Name("RefCounted")));
}

RefCounted &self(NativeCall &c) {
  return c.self_as<RefCounted>();
}

}  // namespace

// The counting methods return the C++ results unchanged: false from init_ref or reference means
// the count was already 0, and true from unreference leaves the deletion to the caller.
void define_ref_counted_class() {
  ClassInfo &cls = classdb::define_native("RefCounted", "Object", &construct_ref_counted, true);
  NativeClassBuilder(cls)
      .method(
          "init_ref", [](NativeCall &c) { return Value(self(c).init_ref()); }, {}, QGD_TYPE_BOOL)
      .method(
          "reference", [](NativeCall &c) { return Value(self(c).reference()); }, {}, QGD_TYPE_BOOL)
      .method(
          "unreference", [](NativeCall &c) { return Value(self(c).unreference()); }, {}, QGD_TYPE_BOOL)
      .method(
          "get_reference_count", [](NativeCall &c) { return Value(self(c).reference_count()); }, {},
          QGD_TYPE_INT)
      .is_const();
}

}  // namespace qjhost::detail
