// Engine: what the extension reported, and what is left over.
#include <algorithm>

#include "base/prints.h"
#include "base/text.h"
#include "harness/host_state.h"
#include "object/object.h"
#include "object/object_db.h"
#include "scene/node.h"
#include "scene/scene_tree.h"
#include "threads/worker_pool.h"

namespace qjhost {

using namespace detail;

std::vector<Print> Engine::prints() const {
  return print_log();
}

void Engine::clear_prints() {
  clear_print_log();
}

// The match is a plain, case-sensitive substring search, and an empty fragment matches every
// entry. Entries keep the order of the log.
std::vector<Print> Engine::prints_containing(std::string_view fragment) const {
  std::vector<Print> out;
  for (Print &p : print_log()) {
    if (p.text().find(fragment) != std::string::npos) out.push_back(std::move(p));
  }
  return out;
}

std::vector<std::string> Engine::texts_containing(std::string_view fragment, Print::Severity severity) const {
  std::vector<std::string> out;
  for (const Print &p : prints_containing(fragment)) {
    if (p.severity == severity) out.push_back(p.text());
  }
  return out;
}

std::vector<std::string> Engine::docs() const {
  // The returned copy is made while the lock is held, so a concurrent writer cannot change the
  // vector halfway through.
  std::lock_guard lock(state_->docs_mutex);
  return state_->docs;
}

namespace {

// Records the node before its children, depth first. The node must not be null, which is why the
// caller checks root() first.
void add_subtree(const Node *node, std::vector<ObjectId> &out) {
  out.push_back(node->id());
  for (const Node *child : node->children()) add_subtree(child, out);
}

}  // namespace

// Collects the ids the engine accounts for, namely its singletons, the tree and every node below
// the root, and reports the remaining live objects. A node that was removed from the tree and not
// freed therefore counts as leaked.
std::vector<std::string> Engine::leaked_objects() const {
  std::vector<ObjectId> owned;
  for (Object *o : state_->engine_objects) owned.push_back(o->id());
  if (state_->tree) {
    owned.push_back(state_->tree->id());
    if (state_->tree->root()) add_subtree(state_->tree->root(), owned);
  }
  std::vector<std::string> out;
  for (ObjectId id : object_db::ids()) {
    if (std::find(owned.begin(), owned.end(), id) != owned.end()) continue;
    // The ids were gathered beforehand, so an object may be gone by the time it is looked up.
    if (Object *o = object_db::get(id)) {
      // A script object lives and dies with the object it is attached to.
      if (o->class_name() == QJH_NAME("Script")) continue;
      out.push_back(cat("<", o->class_name().view(), "#", static_cast<std::int64_t>(id), ">"));
    }
  }
  return out;
}

std::vector<std::int64_t> Engine::thread_start_priorities() const {
  std::lock_guard lock(state_->start_priorities_lock);
  return state_->start_priorities;
}

// Gives 0 once finish_services() has released the pool.
std::size_t Engine::never_waited_tasks() const {
  return state_->pool ? state_->pool->never_waited() : 0;
}

std::size_t Engine::deferred_calls(std::string_view callable_name) const {
  return state_->messages.pushed(callable_name);
}

// Has no effect when there is no pool.
void Engine::set_threadless_worker_pool(bool on) {
  if (state_->pool) state_->pool->set_inline_tasks(on);
}

}  // namespace qjhost
