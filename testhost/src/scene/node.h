// Node: the tree structure and its notifications (enter top-down, ready bottom-up, exit children
// first), processing flags, and the main-thread rules. Its tree methods are for the main thread;
// is_inside_tree may be read from any thread.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "object/object.h"

namespace qjhost::detail {

class SceneTree;

class Node : public Object {
 public:
  explicit Node(const ClassInfo *native_class);

  bool is_node() const override { return true; }
  std::string default_text() const override;
  void native_notification(int what, bool reversed) override;

  // Main thread (the checks print the engine's texts and refuse otherwise).
  bool add_child(Node *child);
  bool remove_child(Node *child);
  Node *parent() const { return parent_; }
  const std::vector<Node *> &children() const { return children_; }
  SceneTree *tree() const { return tree_; }
  bool inside_tree() const { return inside_tree_.load(std::memory_order_acquire); }
  const std::string &name() const { return name_; }
  void set_name(std::string name);
  std::string path() const;  // "/root/a/b" inside the tree, else the names up to the top

  void set_processing(bool on) { processing_ = on; }
  bool processing() const { return processing_; }
  void set_processing_internal(bool on) { processing_internal_ = on; }
  bool processing_internal() const { return processing_internal_; }
  bool ready_done() const { return !ready_first_; }

  // The tree itself sets the root's tree (entering it) and takes it out again.
  void set_tree(SceneTree *tree);
  void leave_tree();  // exit callbacks, then tree_exited, for a node without a parent

 private:
  void propagate_enter_tree();
  void propagate_ready();
  void propagate_exit_tree();
  void propagate_after_exit_tree();
  std::string unique_child_name(const Node *child) const;

  Node *parent_ = nullptr;
  std::vector<Node *> children_;
  SceneTree *tree_ = nullptr;
  std::atomic<bool> inside_tree_{false};
  std::string name_;
  bool ready_first_ = true;
  bool ready_notified_ = false;
  bool processing_ = false;
  bool processing_internal_ = false;
  int blocked_ = 0;  // > 0 while setting up or tearing down children
};

// The thread guard of Node methods: on another thread than the main one, a node inside the
// tree refuses with the engine's text. Returns true when the call may go on.
bool node_thread_guard(const Node &node, const char *function);

Node *as_node(Object *object);

}  // namespace qjhost::detail
