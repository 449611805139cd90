/*
 * Keeps a tree of nodes and tells them, in a fixed order, when they gain a parent, enter the tree,
 * become ready, leave or are deleted. add_child and remove_child link or unlink a child and hand
 * it to set_tree, which runs the recursive passes over the branch. Entering goes from parent to
 * child, while ready and exit deal with the children before the node itself. blocked_ guards the
 * child list while a pass walks it, and ready_notified_ decides whether a new child gets its ready
 * pass at once or waits for its parent's.
 */
#include "scene/node.h"

#include <algorithm>

#include "base/prints.h"
#include "base/text.h"
#include "base/threads.h"
#include "classdb/class_info.h"
#include "object/calls.h"
#include "object/delete.h"
#include "object/object_value.h"
#include "object/virtuals.h"
#include "scene/scene_tree.h"
#include "signals/signals.h"

namespace qjhost::detail {

namespace {

constexpr const char *kFile = "scene/main/node.cpp";
constexpr int kNotificationParented = 18;
constexpr int kNotificationUnparented = 19;
constexpr int kNotificationChildOrderChanged = 24;
constexpr int kNotificationPostEnterTree = 27;

void emit_with_node(Object *emitter, Name signal, Node *node) {
  Value arg = object_value(node);
  const Value *args[] = {&arg};
  signals::emit(emitter, signal, args, 1);
}

void emit_plain(Object *emitter, Name signal) {
  signals::emit(emitter, signal, nullptr, 0);
}

}  // namespace

Node *as_node(Object *object) {
  return object && object->is_node() ? static_cast<Node *>(object) : nullptr;
}

// A node outside the tree passes on any thread, so a branch can be built on a worker and added
// later.
bool node_thread_guard(const Node &node, const char *function) {
  if (!node.inside_tree() || is_thread_safe_for_nodes()) return true;
  QJH_ERROR(cat("Caller thread can't call this function in this node (", node.path(),
                "). Use call_deferred() or call_thread_group() instead."),
            function, kFile);
  return false;
}

Node::Node(const ClassInfo *native_class) : Object(native_class) {}

// A node named Hud gives "Hud:" and then the base text; an unnamed one gives the base text alone.
std::string Node::default_text() const {
  return name_.empty() ? Object::default_text() : name_ + ":" + Object::default_text();
}

void Node::set_name(std::string name) {
  name_ = std::move(name);
}

std::string Node::path() const {
  std::vector<const Node *> chain;
  for (const Node *n = this; n; n = n->parent_) chain.push_back(n);
  std::string out;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    // The topmost name gets a slash only inside the tree: "/root/a" there, "top/a" for a loose
    // branch.
    if (inside_tree() || it != chain.rbegin()) out += "/";
    out += (*it)->name_;
  }
  return out;
}

// Keeps the child's own name if no sibling has it, otherwise adds the first free number from 2:
// with "a" and "a2" taken, a new "a" becomes "a3". The child must not be in children_ yet, or it
// would clash with its own name.
std::string Node::unique_child_name(const Node *child) const {
  std::string base = child->name_;
  if (base.empty()) {
    // Atomic because parents outside the tree may take children on several threads at once.
    static std::atomic<int> serial{1};
    base = cat("@", child->class_name().view(), "@", serial.fetch_add(1));
  }
  std::string candidate = base;
  for (int n = 2;
       std::any_of(children_.begin(), children_.end(), [&](const Node *c) { return c->name_ == candidate; });
       ++n) {
    candidate = base + std::to_string(n);
  }
  return candidate;
}

bool Node::add_child(Node *child) {
  if (!child) {
    QJH_ERROR("Parameter \"p_child\" is null.", "add_child", kFile);
    return false;
  }
  if (inside_tree() && !is_main_thread()) {
    QJH_ERROR(
        "Adding children to a node inside the SceneTree is only allowed from the main thread. Use "
        "call_deferred(\"add_child\",node).",
        "add_child", kFile);
    return false;
  }
  if (child == this) {
    QJH_ERROR(cat("Can't add child '", child->name_, "' to itself."), "add_child", kFile);
    return false;
  }
  if (child->parent_) {
    QJH_ERROR(cat("Can't add child '", child->name_, "' to '", name_, "', already has a parent '",
                  child->parent_->name_, "'."),
              "add_child", kFile);
    return false;
  }
  if (blocked_ > 0) {
    QJH_ERROR(
        "Parent node is busy setting up children, `add_child()` failed. Consider using "
        "`add_child.call_deferred(child)` instead.",
        "add_child", kFile);
    return false;
  }
  child->name_ = unique_child_name(child);
  children_.push_back(child);
  // Needed before set_tree, which reads the parent's ready state and takes the tree from the
  // parent.
  child->parent_ = this;
  notify(child, kNotificationParented);
  if (tree_) child->set_tree(tree_);
  notify(this, kNotificationChildOrderChanged);
  emit_plain(this, QJH_NAME("child_order_changed"));
  return true;
}

bool Node::remove_child(Node *child) {
  if (inside_tree() && !is_main_thread()) {
    QJH_ERROR(
        "Removing children from a node inside the SceneTree is only allowed from the main thread. Use "
        "call_deferred(\"remove_child\",node).",
        "remove_child", kFile);
    return false;
  }
  if (!child) {
    QJH_ERROR("Parameter \"p_child\" is null.", "remove_child", kFile);
    return false;
  }
  if (blocked_ > 0) {
    QJH_ERROR(
        "Parent node is busy adding/removing children, `remove_child()` can't be called at this time. "
        "Consider "
        "using `remove_child.call_deferred(child)` instead.",
        "remove_child", kFile);
    return false;
  }
  if (child->parent_ != this) {
    QJH_ERROR("Condition \"p_child->data.parent != this\" is true.", "remove_child", kFile);
    return false;
  }
  const bool was_inside = inside_tree();
  // Callbacks of the leaving child cannot add or remove children here meanwhile. parent_ stays set
  // until they are done, so child_exiting_tree still reaches this node.
  ++blocked_;
  child->set_tree(nullptr);
  notify(child, kNotificationUnparented);
  --blocked_;
  std::erase(children_, child);
  child->parent_ = nullptr;
  notify(this, kNotificationChildOrderChanged);
  emit_plain(this, QJH_NAME("child_order_changed"));
  // Comes after the unlinking, so tree_exited handlers see a child that has no parent any more.
  if (was_inside) child->propagate_after_exit_tree();
  return true;
}

void Node::set_tree(SceneTree *tree) {
  if (tree_) propagate_exit_tree();
  tree_ = tree;
  if (tree_) {
    propagate_enter_tree();
    // A child added from its parent's _enter_tree enters at once but is not made ready here, since
    // the parent has not had its ready pass; that pass reaches the child later and keeps the
    // bottom-up order.
    if (!parent_ || parent_->ready_notified_) propagate_ready();
  }
}

void Node::leave_tree() {
  if (!inside_tree()) return;
  set_tree(nullptr);
  propagate_after_exit_tree();
}

void Node::propagate_enter_tree() {
  // set_tree gives the tree only to the top of the branch; deeper nodes take it from their parent
  // here.
  if (parent_) tree_ = parent_->tree_;
  inside_tree_.store(true, std::memory_order_release);
  notify(this, QGD_NOTIFICATION_ENTER_TREE);
  call_engine_virtual(this, QJH_NAME("_enter_tree"), nullptr, nullptr, 0, nullptr);
  emit_plain(this, QJH_NAME("tree_entered"));
  if (tree_) emit_with_node(tree_, QJH_NAME("node_added"), this);
  if (parent_) emit_with_node(parent_, QJH_NAME("child_entered_tree"), this);
  ++blocked_;
  std::vector<Node *> kids = children_;
  for (Node *child : kids) {
    // Children added by the callbacks above have already entered through add_child and must not
    // enter twice.
    if (!child->inside_tree()) child->propagate_enter_tree();
  }
  --blocked_;
}

void Node::propagate_ready() {
  // Set before the node's own callbacks, so that a child added in _ready gets its ready pass at
  // once.
  ready_notified_ = true;
  ++blocked_;
  std::vector<Node *> kids = children_;
  for (Node *child : kids) child->propagate_ready();
  --blocked_;
  notify(this, kNotificationPostEnterTree);
  // READY comes once in a node's life. A node that leaves and enters again gets only the
  // post-enter notification.
  if (ready_first_) {
    ready_first_ = false;
    notify(this, QGD_NOTIFICATION_READY);
    emit_plain(this, QJH_NAME("ready"));
  }
}

void Node::propagate_exit_tree() {
  ++blocked_;
  std::vector<Node *> kids = children_;
  for (auto it = kids.rbegin(); it != kids.rend(); ++it) (*it)->propagate_exit_tree();
  --blocked_;
  call_engine_virtual(this, QJH_NAME("_exit_tree"), nullptr, nullptr, 0, nullptr);
  emit_plain(this, QJH_NAME("tree_exiting"));
  notify(this, QGD_NOTIFICATION_EXIT_TREE, true);
  // The signals need tree_ and parent_, so the tree state is cleared only after them, and handlers
  // still find the node inside the tree.
  if (tree_) emit_with_node(tree_, QJH_NAME("node_removed"), this);
  if (parent_) emit_with_node(parent_, QJH_NAME("child_exiting_tree"), this);
  ready_notified_ = false;
  tree_ = nullptr;
  inside_tree_.store(false, std::memory_order_release);
}

void Node::propagate_after_exit_tree() {
  ++blocked_;
  std::vector<Node *> kids = children_;
  for (auto it = kids.rbegin(); it != kids.rend(); ++it) (*it)->propagate_after_exit_tree();
  --blocked_;
  emit_plain(this, QJH_NAME("tree_exited"));
}

void Node::native_notification(int what, bool reversed) {
  // The base class handles a notification first in normal order and last in reversed order.
  if (!reversed) Object::native_notification(what, reversed);
  switch (what) {
    case QGD_NOTIFICATION_READY:
      // Processing starts when the script or the extension overrides _process.
      if (engine_virtual_overridden(this, QJH_NAME("_process"))) set_processing(true);
      call_engine_virtual(this, QJH_NAME("_ready"), nullptr, nullptr, 0, nullptr);
      break;
    case QGD_NOTIFICATION_PROCESS: {
      double delta = tree_ ? tree_->process_delta() : 0.0;
      // The same delta is passed in two forms, as a Value and as a pointer to the raw double.
      Value script_delta(delta);
      const Value *script_args[] = {&script_delta};
      const qgd_const_type_ptr ptr_args[] = {&delta};
      call_engine_virtual(this, QJH_NAME("_process"), script_args, ptr_args, 1, nullptr);
      break;
    }
    case QGD_NOTIFICATION_PREDELETE: {
      // Refuses before anything is unlinked, so the node keeps its parent, children and place in
      // the tree.
      if (inside_tree() && !is_main_thread()) {
        predelete_ok = false;
        QJH_ERROR(
            "Attempted to free a node that is currently added to the SceneTree from a thread. This is not "
            "permitted, use queue_free() instead. Node has not been freed.",
            "_notification", kFile);
        break;
      }
      if (parent_) {
        parent_->remove_child(this);
      } else if (inside_tree()) {
        leave_tree();
      }
      // The loop relies on a freed child unlinking itself: its own PREDELETE calls remove_child on
      // this node, which shortens children_.
      while (!children_.empty()) {
        Node *child = children_.back();  // last first
        if (!delete_object(child)) {
          children_.pop_back();  // a child that refused to die is left without a parent
          child->parent_ = nullptr;
        }
      }
      break;
    }
    default:
      break;
  }
  if (reversed) Object::native_notification(what, reversed);
}

}  // namespace qjhost::detail
