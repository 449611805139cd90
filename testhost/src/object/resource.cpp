/*
 * Registers the Resource class and stores each object's path under a mutex of its own, apart from
 * the object's general one. Script calls reach the path through the bound handlers, C++ code
 * through path() and set_path(). The resource_path property holds no data: it names the same
 * setter and getter.
 */
#include "object/resource.h"

#include "classdb/classdb.h"
#include "classdb/native_builder.h"
#include "variant/convert.h"

namespace qjhost::detail {

namespace {

constexpr std::uint32_t kConst = QGD_METHOD_FLAG_NORMAL | QGD_METHOD_FLAG_CONST;

Object *construct_resource() {
  return new ResourceObject(classdb::find(Name("Resource")));
}

// Serves both set_path and take_over_path, so either one changes this object's path and no
// other's. A self that is not a ResourceObject is left alone.
Value set_path(NativeCall &c) {
  if (auto *r = dynamic_cast<ResourceObject *>(&c.self)) r->set_path(to_str(c.arg(0)).text());
  return Value();
}

}  // namespace

// Returns a copy made under the lock, so a concurrent set_path() cannot change the text the caller
// holds.
std::string ResourceObject::path() const {
  std::lock_guard lock(mutex_);
  return path_;
}

void ResourceObject::set_path(std::string path) {
  std::lock_guard lock(mutex_);
  path_ = std::move(path);
}

void define_resource_class() {
  ClassInfo &cls = classdb::define_native("Resource", "RefCounted", &construct_resource, true);
  NativeClassBuilder(cls)
      .method("set_path", &set_path, {{"path", QGD_TYPE_STRING}})
      .method("take_over_path", &set_path, {{"path", QGD_TYPE_STRING}})
      .method(
          "get_path",
          [](NativeCall &c) {
            auto *r = dynamic_cast<ResourceObject *>(&c.self);
            return Value(r ? r->path() : std::string());
          },
          {}, QGD_TYPE_STRING, {}, kConst);
  PropertyDecl path;
  path.info.type = QGD_TYPE_STRING;
  path.info.name = Name("resource_path");
  path.info.usage = QGD_USAGE_EDITOR;
  // Setter and getter are given by name and must match the methods bound above.
  path.setter = Name("set_path");
  path.getter = Name("get_path");
  cls.properties.push_back(path);
}

}  // namespace qjhost::detail
