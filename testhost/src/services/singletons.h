// The Engine singleton's registry of named singletons, in registration order. Any thread; its
// mutex is a leaf lock. Objects are not owned here: each entry keeps its object's instance id
// too, so that the host can tell an entry left pointing at a freed object (the engine never
// notices; the host fails the running test instead of printing an engine error).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "variant/names.h"

namespace qjhost::detail {

class Object;

class SingletonRegistry {
 public:
  // Engine.register_singleton's checks and texts; built-in ones are added with user_created false.
  bool add(Name name, Object *object, bool user_created);
  bool remove(Name name);  // Engine.unregister_singleton's checks and texts
  // The object, or null; an entry whose object was freed fails the running test and gives null.
  Object *get(Name name) const;
  bool has(Name name) const;
  std::vector<Name> names() const;
  // The names whose object has been freed while they stayed registered.
  std::vector<std::string> dead() const;
  void clear();

 private:
  struct Entry {
    Name name;
    Object *object;
    std::uint64_t id;  // the object's instance id, 0 for null
    bool user_created;
  };
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

}  // namespace qjhost::detail
