// Engine: the scene tree.
#include "base/prints.h"
#include "harness/engine_parts.h"
#include "harness/host_state.h"
#include "object/object_value.h"
#include "scene/node.h"
#include "scene/scene_tree.h"

namespace qjhost {

using namespace detail;

namespace {

// Null covers both a value without an object and an object that is not a Node. The function name
// makes the error point at the operation that was called.
Node *node_of(const Value &v, const char *function) {
  Node *n = as_node(value_object(v));
  if (!n) QJH_ERROR("Parameter \"p_node\" is null or not a Node.", function, "scene/main/node.cpp");
  return n;
}

}  // namespace

// Works before startup(), which later reuses this tree.
Value Engine::root() {
  ensure_tree(*state_);
  return object_value(state_->tree->root());
}

void Engine::add_child(const Value &parent, const Value &child) {
  Node *p = node_of(parent, "add_child");
  Node *c = node_of(child, "add_child");
  // Both arguments have been looked up by now, so two bad ones give two errors.
  if (p && c) p->add_child(c);
}

void Engine::remove_child(const Value &parent, const Value &child) {
  Node *p = node_of(parent, "remove_child");
  Node *c = node_of(child, "remove_child");
  if (p && c) p->remove_child(c);
}

}  // namespace qjhost
