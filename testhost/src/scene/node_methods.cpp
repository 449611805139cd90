// The native methods and signals of Node.
#include "base/prints.h"
#include "base/text.h"
#include "classdb/classdb.h"
#include "classdb/native_builder.h"
#include "classdb/natives.h"
#include "harness/host_state.h"
#include "object/object_value.h"
#include "scene/node.h"
#include "scene/scene_tree.h"
#include "services/message_queue.h"
#include "variant/array_store.h"
#include "variant/convert.h"

namespace qjhost::detail {

namespace {

constexpr const char *kFile = "scene/main/node.cpp";

// Looks the class up on each call, so Node must be registered before the first one is made.
Object *construct_node() {
  return new Node(classdb::find(Name("Node")));
}

Node &self(NativeCall &c) {
  return c.self_as<Node>();
}

// An object that is not a Node becomes null here, and Node::add_child or Node::remove_child then
// reports the null parameter.
Node *node_arg(NativeCall &c, std::int64_t i) {
  return as_node(value_object(c.arg(i)));
}

// The bool result is dropped: a script gets nil either way and learns of a refusal only from the
// printed error.
Value add_child(NativeCall &c) {
  self(c).add_child(node_arg(c, 0));
  return Value();
}

Value remove_child(NativeCall &c) {
  self(c).remove_child(node_arg(c, 0));
  return Value();
}

Value get_child(NativeCall &c) {
  const auto &kids = self(c).children();
  std::int64_t index = to_int(c.arg(0));
  const auto size = static_cast<std::int64_t>(kids.size());
  // Negative indexes count from the end. With 3 children, -1 becomes 2 and -3 becomes 0, while -4
  // becomes -1 and fails the range check below.
  if (index < 0) index += size;
  if (index < 0 || index >= size) {
    QJH_ERROR(cat("Index p_index = ", index, " is out of bounds (data.children_cache.size() = ", size, ")."),
              "get_child", kFile);
    // An index out of range gives a null object after the error, so the caller still receives an
    // object value.
    return object_value(nullptr);
  }
  return object_value(kids[static_cast<std::size_t>(index)]);
}

// Builds a new array on each call, so adding or removing children later does not change an array
// already handed out.
Value get_children(NativeCall &c) {
  ArrayRef out;
  // The element type is set before filling, so even a node without children returns an array typed
  // as Node.
  set_array_type(out.store(), QGD_TYPE_OBJECT, Name("Node"), Value());
  for (Node *child : self(c).children()) out.store().items.push_back(object_value(child));
  return make_value(std::move(out));
}

// Searches the parent's list by pointer, so the cost grows with the number of siblings. A node
// without a parent has index -1.
Value get_index(NativeCall &c) {
  Node *parent = self(c).parent();
  if (!parent) return Value(-1);
  const auto &kids = parent->children();
  for (std::size_t i = 0; i < kids.size(); ++i) {
    if (kids[i] == &self(c)) return Value(static_cast<std::int64_t>(i));
  }
  return Value(-1);
}

// Off the main thread, a node in the tree may fail the guard; the flag then stays as it was and
// the call still returns nil.
Value set_process(NativeCall &c) {
  if (node_thread_guard(self(c), "set_process")) self(c).set_processing(to_bool(c.arg(0)));
  return Value();
}

// This flag is separate from the one of set_process. SceneTree::process visits a node if either is
// on and sends a notification for each one that is set.
Value set_process_internal(NativeCall &c) {
  if (node_thread_guard(self(c), "set_process_internal")) self(c).set_processing_internal(to_bool(c.arg(0)));
  return Value();
}

// The node is not deleted during this call. It goes when the tree's delete queue is flushed or,
// without a tree, when the message queue runs the deferred "free".
Value queue_free(NativeCall &c) {
  HostState *h = host();
  if (!h || !h->tree) {
    // Without a tree the deletion goes through the deferred queue.
    message_queue_push(CallableVal(c.self.id(), QJH_NAME("free")), {}, true);
    return Value();
  }
  // The tree stores the node's id and ignores a second request for the same node.
  h->tree->queue_delete(&c.self);
  return Value();
}

Value get_tree(NativeCall &c) {
  SceneTree *tree = self(c).tree();
  if (!tree) {
    // The error is only a report: the call goes on and returns a null object.
    QJH_ERROR("Parameter \"data.tree\" is null.", "get_tree", "scene/main/node.h");
  }
  return object_value(tree);
}

Value set_name(NativeCall &c) {
  if (node_thread_guard(self(c), "set_name")) self(c).set_name(to_str(c.arg(0)).text());
  return Value();
}

}  // namespace

// Registers Node with its constructor, methods, signals and constants. In the builder chain,
// is_const() belongs to the method just before it, so a new method must not be put between the
// two. Default values are for the last arguments: add_child has three arguments and two defaults,
// so only "node" must be given.
void define_node_class() {
  ClassInfo &cls = classdb::define_native("Node", "Object", &construct_node, false);
  NativeClassBuilder(cls)
      .method("add_child", &add_child,
              {{"node", QGD_TYPE_OBJECT, "Node"},
               {"force_readable_name", QGD_TYPE_BOOL},
               enum_arg("internal", "Node.InternalMode")},
              QGD_TYPE_NIL, {Value(false), Value(0)})
      .method("remove_child", &remove_child, {{"node", QGD_TYPE_OBJECT, "Node"}})
      .method(
          "get_parent", [](NativeCall &c) { return object_value(self(c).parent()); }, {}, Ret::object("Node"))
      .is_const()
      .method("get_child_count",
              [](NativeCall &c) { return Value(static_cast<std::int64_t>(self(c).children().size())); },
              {{"include_internal", QGD_TYPE_BOOL}}, QGD_TYPE_INT, {Value(false)})
      .is_const()
      .method("get_child", &get_child, {{"idx", QGD_TYPE_INT}, {"include_internal", QGD_TYPE_BOOL}},
              Ret::object("Node"), {Value(false)})
      .is_const()
      .method("get_children", &get_children, {{"include_internal", QGD_TYPE_BOOL}}, Ret::array_of("Node"),
              {Value(false)})
      .is_const()
      .method("get_index", &get_index, {{"include_internal", QGD_TYPE_BOOL}}, QGD_TYPE_INT, {Value(false)})
      .is_const()
      .method(
          "is_inside_tree", [](NativeCall &c) { return Value(self(c).inside_tree()); }, {}, QGD_TYPE_BOOL)
      .is_const()
      .method(
          "is_node_ready", [](NativeCall &c) { return Value(self(c).ready_done()); }, {}, QGD_TYPE_BOOL)
      .is_const()
      .method("set_process", &set_process, {{"enable", QGD_TYPE_BOOL}})
      .method(
          "is_processing", [](NativeCall &c) { return Value(self(c).processing()); }, {}, QGD_TYPE_BOOL)
      .is_const()
      .method("set_process_internal", &set_process_internal, {{"enable", QGD_TYPE_BOOL}})
      .method(
          "is_processing_internal", [](NativeCall &c) { return Value(self(c).processing_internal()); }, {},
          QGD_TYPE_BOOL)
      .is_const()
      .method("queue_free", &queue_free)
      .method(
          "get_name", [](NativeCall &c) { return Value::string_name(self(c).name()); }, {},
          QGD_TYPE_STRING_NAME)
      .is_const()
      .method("set_name", &set_name, {{"name", QGD_TYPE_STRING_NAME}})
      .method("get_tree", &get_tree, {}, Ret::object("SceneTree"))
      .is_const()
      .signal("ready")
      .signal("renamed")
      .signal("tree_entered")
      .signal("tree_exiting")
      .signal("tree_exited")
      .signal("child_entered_tree", {{"node", QGD_TYPE_OBJECT, "Node"}})
      .signal("child_exiting_tree", {{"node", QGD_TYPE_OBJECT, "Node"}})
      .signal("child_order_changed");
  // The first entry spells out std::pair to fix the element type for the rest. The values 18, 19
  // and 27 are also constants in node.cpp, which sends them; change both places together, or
  // scripts would compare against the wrong number.
  for (auto [name, value] : {std::pair{"NOTIFICATION_ENTER_TREE", 10},
                             {"NOTIFICATION_EXIT_TREE", 11},
                             {"NOTIFICATION_READY", 13},
                             {"NOTIFICATION_PROCESS", 17},
                             {"NOTIFICATION_PARENTED", 18},
                             {"NOTIFICATION_UNPARENTED", 19},
                             {"NOTIFICATION_INTERNAL_PROCESS", 25},
                             {"NOTIFICATION_POST_ENTER_TREE", 27}}) {
    NativeClassBuilder(cls).constant("", name, value);
  }
}

// MainLoop is defined first because SceneTree names it as its base. This and define_node_class
// must have run before a SceneTree is constructed, since its constructor looks up both "SceneTree"
// and "Node".
void define_scene_tree_class() {
  classdb::define_native("MainLoop", "Object", nullptr, false);
  ClassInfo &cls = classdb::define_native("SceneTree", "MainLoop", nullptr, false);
  NativeClassBuilder(cls)
      .method(
          "get_root", [](NativeCall &c) { return object_value(c.self_as<SceneTree>().root()); }, {},
          Ret::object("Window"))
      .is_const()
      .method(
          "get_node_count",
          [](NativeCall &c) { return Value(static_cast<std::int64_t>(c.self_as<SceneTree>().node_count())); },
          {}, QGD_TYPE_INT)
      .is_const()
      .method(
          "get_frame",
          [](NativeCall &) {
            // Without a host the frame number is 0.
            HostState *h = host();
            return Value(static_cast<std::int64_t>(h ? h->frames.load() : 0));
          },
          {}, QGD_TYPE_INT)
      .is_const()
      .signal("process_frame")
      .signal("node_added", {{"node", QGD_TYPE_OBJECT, "Node", 0, QGD_HINT_RESOURCE_TYPE, "Node"}})
      .signal("node_removed", {{"node", QGD_TYPE_OBJECT, "Node", 0, QGD_HINT_RESOURCE_TYPE, "Node"}})
      .signal("tree_changed");
}

}  // namespace qjhost::detail
