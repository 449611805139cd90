// The engine's Resource: a RefCounted object with a resource path ("" until one is set). Any
// thread; the path has its own leaf mutex.
#pragma once

#include <mutex>
#include <string>

#include "object/ref_counted.h"

namespace qjhost::detail {

class ResourceObject : public RefCounted {
 public:
  explicit ResourceObject(const ClassInfo *native_class) : RefCounted(native_class) {}

  std::string path() const;
  void set_path(std::string path);

 private:
  mutable std::mutex mutex_;
  std::string path_;
};

// Defines Resource (get_path, set_path, take_over_path and the resource_path property).
void define_resource_class();

}  // namespace qjhost::detail
