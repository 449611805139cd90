/*
 * Runs the frame pass and the delayed deletion for one tree of nodes. process collects the ids of
 * processing nodes, parents before children, and then notifies them one by one. Both queues hold
 * ids, not pointers, because a callback may delete nodes that are still waiting.
 */
#include "scene/scene_tree.h"

#include "classdb/classdb.h"
#include "object/calls.h"
#include "object/delete.h"
#include "object/object_db.h"
#include "scene/node.h"

namespace qjhost::detail {

SceneTree::SceneTree() : Object(classdb::find(Name("SceneTree"))) {
  root_ = new Node(classdb::find(Name("Node")));
  root_->set_name("root");
}

void SceneTree::enter() {
  if (root_ && !root_->inside_tree()) root_->set_tree(this);
}

namespace {

void collect(Node *node, std::vector<ObjectId> &out) {
  if (node->processing() || node->processing_internal()) out.push_back(node->id());
  for (Node *child : node->children()) collect(child, out);
}

}  // namespace

void SceneTree::process(double delta) {
  delta_ = delta;
  if (!root_ || !root_->inside_tree()) return;
  std::vector<ObjectId> order;
  collect(root_, order);
  for (ObjectId id : order) {
    Node *node = as_node(object_db::get(id));
    if (!node || !node->inside_tree()) continue;
    if (node->processing_internal()) notify(node, QGD_NOTIFICATION_INTERNAL_PROCESS);
    // The internal notification may have freed the node or taken it out of the tree, so it is
    // looked up again.
    node = as_node(object_db::get(id));
    if (node && node->inside_tree() && node->processing()) notify(node, QGD_NOTIFICATION_PROCESS);
  }
}

void SceneTree::queue_delete(Object *object) {
  if (!object) return;
  std::lock_guard lock(mutex());
  if (Node *node = as_node(object)) {
    // A node is queued once, however often queue_free is called.
    if (node->queued_for_deletion.exchange(true)) return;
  }
  delete_queue_.push_back(object->id());
}

void SceneTree::flush_delete_queue() {
  for (;;) {
    std::vector<ObjectId> batch;
    {
      std::lock_guard lock(mutex());
      // Deletion runs without the lock, so its callbacks can queue more objects; the outer loop
      // takes those as the next batch.
      batch.swap(delete_queue_);
    }
    if (batch.empty()) return;
    for (ObjectId id : batch) {
      if (Object *o = object_db::get(id)) delete_object(o);
    }
  }
}

std::size_t SceneTree::node_count() const {
  std::size_t count = 0;
  std::vector<Node *> stack;
  if (root_ && root_->inside_tree()) stack.push_back(root_);
  while (!stack.empty()) {
    Node *n = stack.back();
    stack.pop_back();
    ++count;
    for (Node *c : n->children()) stack.push_back(c);
  }
  return count;
}

void SceneTree::finalize() {
  flush_delete_queue();
  if (root_) {
    Node *root = root_;
    root->leave_tree();
    // Cleared before the deletion, so callbacks do not reach a root that is being destroyed.
    root_ = nullptr;
    delete_object(root);
    flush_delete_queue();
  }
}

}  // namespace qjhost::detail
