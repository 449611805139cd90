// The Engine singleton's registry of named singletons, in registration order. Any thread; its
// mutex is a leaf lock. Objects are not owned here.
#pragma once

#include <mutex>
#include <vector>

#include "variant/names.h"

namespace qjhost::detail {

class Object;

class SingletonRegistry {
 public:
  // Engine.register_singleton's checks and texts; built-in ones are added with user_created false.
  bool add(Name name, Object *object, bool user_created);
  bool remove(Name name);  // Engine.unregister_singleton's checks and texts
  Object *get(Name name) const;
  bool has(Name name) const;
  std::vector<Name> names() const;
  void clear();

 private:
  struct Entry {
    Name name;
    Object *object;
    bool user_created;
  };
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

}  // namespace qjhost::detail
