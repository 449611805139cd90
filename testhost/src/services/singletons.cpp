/*
 * Keeps a list of unowned object pointers by unique name, under one mutex. Adding, removing and
 * getting decide under the lock and report after letting it go, so whatever a report sets off can
 * use the registry again. An entry holds the object's id beside the pointer, and get() and dead()
 * check the two against object_db to spot a freed object without reading through the pointer.
 */
#include "services/singletons.h"

#include <algorithm>

#include "base/prints.h"
#include "base/text.h"
#include "object/object.h"
#include "object/object_db.h"

#include <gtest/gtest.h>

namespace qjhost::detail {

namespace {
constexpr const char *kFile = "core/config/engine.cpp";
}

bool SingletonRegistry::add(Name name, Object *object, bool user_created) {
  bool taken;
  {
    std::lock_guard lock(mutex_);
    taken = std::any_of(entries_.begin(), entries_.end(), [&](const Entry &e) { return e.name == name; });
    // The check and the insert share one lock, so two threads can't both add a name. The
    // identifier test is repeated below to pick the error text, after a taken name has been
    // reported. A null object is accepted, with id 0.
    if (!taken && is_identifier(name.view()))
      entries_.push_back(Entry{name, object, object ? object->id() : 0, user_created});
  }
  if (taken) {
    QJH_ERROR(cat("Singleton already registered: '", name.view(), "'."), "add_singleton", kFile);
    return false;
  }
  if (!is_identifier(name.view())) {
    QJH_ERROR(cat("Singleton name is not a valid identifier: '", name.view(), "'."), "add_singleton", kFile);
    return false;
  }
  return true;
}

bool SingletonRegistry::remove(Name name) {
  enum class Outcome { Removed, Unknown, BuiltIn } outcome = Outcome::Unknown;
  {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry &e) { return e.name == name; });
    if (it != entries_.end()) {
      if (it->user_created) {
        entries_.erase(it);
        outcome = Outcome::Removed;
      } else {
        outcome = Outcome::BuiltIn;
      }
    }
  }
  if (outcome == Outcome::Unknown) {
    QJH_ERROR(cat("Attempt to remove unregistered singleton: '", name.view(), "'."), "remove_singleton",
              kFile);
  } else if (outcome == Outcome::BuiltIn) {
    QJH_ERROR(cat("Attempt to remove non-user created singleton: '", name.view(), "'."),
              "unregister_singleton", "core/core_bind.cpp");
  }
  return outcome == Outcome::Removed;
}

namespace {
// A null object never counts as dead, so an entry registered with null passes both get() and
// dead().
bool entry_dead(Object *object, std::uint64_t id) {
  return object != nullptr && object_db::get(id) != object;
}
}  // namespace

// Null means an unknown name, a name registered with a null object, or a freed object; only the
// last fails the test.
Object *SingletonRegistry::get(Name name) const {
  Object *object = nullptr;
  std::uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    for (const Entry &e : entries_) {
      if (e.name == name) {
        object = e.object;
        id = e.id;
        break;
      }
    }
  }
  if (entry_dead(object, id)) {
    ADD_FAILURE() << "qjhost: the engine singleton '" << name.view() << "' points at a freed object (id "
                  << id << "): it was never unregistered";
    return nullptr;
  }
  return object;
}

std::vector<std::string> SingletonRegistry::dead() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const Entry &e : entries_)
    if (entry_dead(e.object, e.id)) out.emplace_back(e.name.view());
  return out;
}

bool SingletonRegistry::has(Name name) const {
  std::lock_guard lock(mutex_);
  return std::any_of(entries_.begin(), entries_.end(), [&](const Entry &e) { return e.name == name; });
}

std::vector<Name> SingletonRegistry::names() const {
  std::lock_guard lock(mutex_);
  std::vector<Name> out;
  for (const Entry &e : entries_) out.push_back(e.name);
  return out;
}

// Drops built-in entries too, which remove() refuses; the objects themselves aren't deleted.
void SingletonRegistry::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

}  // namespace qjhost::detail
