// The SceneTree: a root node, the per-frame process pass in tree order, and the delete queue
// of queue_free. Main thread.
#pragma once

#include <vector>

#include "object/object.h"

namespace qjhost::detail {

class Node;

class SceneTree final : public Object {
 public:
  SceneTree();

  Node *root() const { return root_; }
  void enter();  // the root enters the tree (startup)
  void process(double delta);
  void queue_delete(Object *object);
  void flush_delete_queue();
  double process_delta() const { return delta_; }
  std::size_t node_count() const;
  // Exits every node (children first), deletes the root with its subtree.
  void finalize();

 private:
  Node *root_ = nullptr;
  std::vector<ObjectId> delete_queue_;
  double delta_ = 0.0;
};

}  // namespace qjhost::detail
