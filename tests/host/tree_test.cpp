// The scene tree: enter top-down, ready bottom-up, exit children first; startup before the
// first enter; processing in tree order; script-first virtuals; queue_free; freeing nodes in
// the tree; the main-thread rules; shutdown.
#include <thread>

#include "host_test_support.h"

namespace {

using host_test::event_index;
using host_test::FakeEngineTest;
using host_test::print_texts;
using qjhost::Call;
using qjhost::Script;
using qjhost::Value;

// Events of the tree's story: enter, ready, exit, predelete, free, process, and main-loop calls.
std::vector<std::string> story() {
  std::vector<std::string> out;
  for (const std::string &e : fake::events()) {
    // The predelete pattern ends in a colon so that it matches "a:n1:reversed" without taking in
    // all notifications whose number begins with 1. ":_" keeps the virtual calls, such as
    // "a:_ready". The rfind calls with position 0 test for a prefix, so "free:" counts only at the
    // start of an event.
    const bool keep = e.find(":_") != std::string::npos || e.find(":n10") != std::string::npos ||
                      e.find(":n11") != std::string::npos || e.find(":n13") != std::string::npos ||
                      e.find(":n1:") != std::string::npos || e.rfind("free:", 0) == 0 || e == "startup" ||
                      e == "shutdown" || e.rfind("signal:", 0) == 0;
    if (keep) out.push_back(e);
  }
  return out;
}

class TreeTest : public FakeEngineTest {
 protected:
  Value node(const char *label, const char *cls = "FakeNode") {
    Value n = engine.instantiate(cls);
    // The label is what events start with, as in "a:_ready", while the name goes into the node's
    // path, as in /root/a. Both get the same text so that events and messages can be matched.
    engine.call_ok(n, "set_label", {Value(label)});
    engine.call_ok(n, "set_name", {Value(label)});
    return n;
  }
  // a with children b and c, under the root.
  void build() {
    a = node("a");
    b = node("b");
    c = node("c");
    engine.add_child(a, b);
    engine.add_child(a, c);
    // The subtree is complete before it goes under the root, and b is added before c; the expected
    // orders in the tests rest on that. The nodes enter the tree at startup, not here.
    engine.add_child(engine.root(), a);
  }
  void record_signal(const Value &n, const char *signal, const std::string &label) {
    // label is copied into the handler, but signal is kept as a bare pointer, so callers must pass
    // a string that outlives the connection, such as a literal.
    engine.connect(n, signal, engine.callable([label, signal](const Call &) {
      fake::record("signal:" + label + ":" + signal);
      return Value();
    }));
  }
  Value a, b, c;
};

TEST_F(TreeTest, StartupRunsBeforeTheTreeEntersTopDownAndReadiesBottomUp) {
  build();
  // Drops what creating and labelling the nodes recorded, so the story begins with startup.
  fake::clear_events();
  engine.startup();
  // On entering, a node gets notification 10 before its _enter_tree, and a parent is done before
  // its children begin. On getting ready it is the other way round: _ready comes before
  // notification 13, and a waits until b and c are both ready.
  EXPECT_EQ(story(), (std::vector<std::string>{
                         "startup",
                         "a:n10",
                         "a:_enter_tree",
                         "b:n10",
                         "b:_enter_tree",
                         "c:n10",
                         "c:_enter_tree",
                         "b:_ready",
                         "b:n13",
                         "c:_ready",
                         "c:n13",
                         "a:_ready",
                         "a:n13",
                     }));
  EXPECT_TRUE(engine.call_ok(b, "is_inside_tree").as_bool());
  EXPECT_TRUE(engine.call_ok(b, "is_node_ready").as_bool());
}

TEST_F(TreeTest, ExitRunsChildrenFirstLastChildFirst) {
  build();
  engine.startup();
  // The nodes are passed by pointer so that the loop uses the fixture's own Values. The first
  // element names the pair type, and the braces after it follow that type.
  for (auto [n, label] : {std::pair{&a, "a"}, {&b, "b"}, {&c, "c"}}) {
    record_signal(*n, "tree_exiting", label);
    record_signal(*n, "tree_exited", label);
  }
  fake::clear_events();
  engine.remove_child(engine.root(), a);
  // Each node finishes its exit before the next one starts: the virtual, then tree_exiting, then
  // notification 11. tree_exited is held back until the whole branch is out, and then also goes
  // from c to a.
  EXPECT_EQ(story(), (std::vector<std::string>{
                         "c:_exit_tree",
                         "signal:c:tree_exiting",
                         "c:n11:reversed",
                         "b:_exit_tree",
                         "signal:b:tree_exiting",
                         "b:n11:reversed",
                         "a:_exit_tree",
                         "signal:a:tree_exiting",
                         "a:n11:reversed",
                         "signal:c:tree_exited",
                         "signal:b:tree_exited",
                         "signal:a:tree_exited",
                     }));
  EXPECT_FALSE(engine.call_ok(b, "is_inside_tree").as_bool());
  // remove_child takes the branch out of the tree without deleting it, so the test has to free a,
  // and b and c with it.
  engine.free(a);
}

TEST_F(TreeTest, NodesProcessInTreeOrderWhenTheyOverrideProcess) {
  build();
  // A node of a class without a _process override, to show that getting ready does not switch
  // processing on for every node.
  Value plain = engine.instantiate("Node");
  engine.add_child(engine.root(), plain);
  EXPECT_FALSE(engine.call_ok(a, "is_processing").as_bool()) << "not before READY";
  engine.startup();
  EXPECT_TRUE(engine.call_ok(a, "is_processing").as_bool());
  EXPECT_FALSE(engine.call_ok(plain, "is_processing").as_bool());
  fake::clear_events();
  // The delta is recorded with six decimals, so 0.5 appears as 0.500000 in the events.
  engine.frame(0.5);
  EXPECT_EQ(fake::events_with("_process"),
            (std::vector<std::string>{"a:_process:0.500000", "b:_process:0.500000", "c:_process:0.500000"}));
  // Turns off b alone. Its parent and its sibling go on processing, in the same order as before.
  engine.call_ok(b, "set_process", {Value(false)});
  fake::clear_events();
  engine.frame(0.25);
  EXPECT_EQ(fake::events_with("_process"),
            (std::vector<std::string>{"a:_process:0.250000", "c:_process:0.250000"}));
}

TEST_F(TreeTest, ScriptVirtualsComeFirstAndItsReadyMayTurnProcessingOff) {
  Value scripted = node("s");
  auto script = std::make_shared<Script>();
  std::vector<double> deltas;
  script->methods["_ready"] = [this](const Call &call) {
    fake::record("script:_ready");
    // The engine switches processing on for a node with _process before it calls _ready. In the
    // opposite order this call would be overruled and the node would still be processing after
    // startup.
    engine.call_ok(call.self, "set_process", {Value(false)});
    return Value();
  };
  script->methods["_process"] = [&deltas](const Call &call) {
    deltas.push_back(call.args[0].as_float());
    return Value();
  };
  engine.attach_script(scripted, script);
  engine.add_child(engine.root(), scripted);
  engine.startup();
  EXPECT_GE(event_index("script:_ready"), 0);
  EXPECT_EQ(event_index("s:_ready"), -1) << "the extension's _ready is not called when the script has one";
  EXPECT_FALSE(engine.call_ok(scripted, "is_processing").as_bool()) << "set_process(false) in _ready wins";
  engine.call_ok(scripted, "set_process", {Value(true)});
  engine.frame(0.125);
  // 0.125 has an exact binary form, so the delta can be compared with plain equality.
  EXPECT_EQ(deltas, std::vector<double>{0.125});
  // The script's _process takes the place of the extension's, as with _ready; the two are not both
  // called.
  EXPECT_TRUE(fake::events_with("s:_process").empty());
}

TEST_F(TreeTest, TheLegacyVirtualLookupWorksToo) {
  Value legacy = node("l", "FakeLegacyNode");
  engine.add_child(engine.root(), legacy);
  engine.startup();
  engine.frame(1.0);
  // event_index gives -1 for an event that was not recorded, so a result of 0 or more means that
  // the virtual was called.
  EXPECT_GE(event_index("l:_enter_tree"), 0);
  EXPECT_GE(event_index("l:_ready"), 0);
  EXPECT_GE(event_index("l:_process:1.000000"), 0);
}

TEST_F(TreeTest, QueueFreeWaitsForTheEndOfTheFrame) {
  build();
  engine.startup();
  // Marks the node without deleting it: b is queued but alive until the frame has run, and then
  // a's child count goes from 2 to 1.
  engine.call_ok(b, "queue_free");
  EXPECT_TRUE(engine.call_ok(b, "is_queued_for_deletion").as_bool());
  EXPECT_TRUE(b.object_alive());
  engine.frame();
  EXPECT_FALSE(b.object_alive());
  EXPECT_EQ(engine.call_ok(a, "get_child_count").as_int(), 1);
}

TEST_F(TreeTest, FreeingANodeInTheTreeRemovesItFirst) {
  build();
  engine.startup();
  fake::clear_events();
  engine.free(a);
  const std::vector<std::string> s = story();
  // An event that is not found gets the index s.size(), which lies past all real ones, so the
  // check fails if the event that should come first is missing.
  auto at = [&s](const std::string &e) { return std::find(s.begin(), s.end(), e) - s.begin(); };
  EXPECT_LT(at("a:n1:reversed"), at("a:_exit_tree"))
      << "the freed node gets PREDELETE while still in the tree";
  EXPECT_LT(at("c:_exit_tree"), at("c:n1:reversed")) << "its children exit first, then get PREDELETE";
  EXPECT_LT(at("free:c"), at("free:b")) << "children are deleted last first";
  EXPECT_LT(at("free:b"), at("free:a"));
  EXPECT_EQ(engine.call_ok(engine.root(), "get_child_count").as_int(), 0);
  EXPECT_FALSE(c.object_alive());
}

TEST_F(TreeTest, TreeChangesFromOtherThreadsAreRefused) {
  build();
  engine.startup();
  Value loose = engine.instantiate("Node");
  Value loose_child = engine.instantiate("Node");
  // Failures show up as prints and unchanged state, not as exceptions in the worker, so the main
  // thread checks them after the join.
  std::thread worker([&] {
    engine.free(b);                        // in the tree: refused
    engine.add_child(a, loose);            // parent in the tree: refused
    // The rule looks at the parent: loose is outside the tree, so adding below it works from any
    // thread, and the child count of 1 later confirms it.
    engine.add_child(loose, loose_child);  // outside the tree: allowed
    // a is inside the tree, so this is refused as well, and a is still processing at the end.
    engine.call(a, "set_process", {Value(false)});
  });
  worker.join();
  EXPECT_TRUE(b.object_alive());
  EXPECT_EQ(
      print_texts(engine,
                  "Attempted to free a node that is currently added to the SceneTree from a thread. This "
                  "is not permitted, use queue_free() instead. Node has not been freed.")
          .size(),
      1u);
  EXPECT_EQ(
      print_texts(engine,
                  "Adding children to a node inside the SceneTree is only allowed from the main thread. "
                  "Use call_deferred(\"add_child\",node).")
          .size(),
      1u);
  EXPECT_EQ(print_texts(engine, "Caller thread can't call this function in this node (/root/a).").size(), 1u);
  EXPECT_EQ(engine.call_ok(loose, "get_child_count").as_int(), 1);
  EXPECT_TRUE(engine.call_ok(a, "is_processing").as_bool());
  // loose was never accepted into the tree, so it is freed here together with its child.
  engine.free(loose);
}

TEST_F(TreeTest, AddingUnderAParentBusySettingUpChildrenIsRefused) {
  a = node("a");
  b = node("b");
  Value extra = engine.instantiate("Node");
  engine.add_child(a, b);
  auto script = std::make_shared<Script>();
  // This runs while a is still bringing its children into the tree. Adding a sibling of b at that
  // moment would change the list being walked, so the engine refuses.
  script->methods["_enter_tree"] = [&](const Call &) {
    engine.add_child(a, extra);
    return Value();
  };
  engine.attach_script(b, script);
  engine.add_child(engine.root(), a);
  engine.startup();
  EXPECT_EQ(print_texts(engine, "Parent node is busy setting up children, `add_child()` failed.").size(), 1u);
  // Still just b. extra was left without a parent and has to be freed by the test.
  EXPECT_EQ(engine.call_ok(a, "get_child_count").as_int(), 1);
  engine.free(extra);
  engine.clear_prints();
  // Adding a node to itself is refused inside the method, so the call reports no call error and
  // the refusal is seen only as a print.
  EXPECT_EQ(engine.call(a, "add_child", {a}).error.error, QGD_CALL_OK);
  EXPECT_EQ(print_texts(engine, "to itself").size(), 1u);
}

TEST_F(TreeTest, ShutdownExitsAndDeletesTheTreeBeforeTheShutdownCallback) {
  build();
  engine.startup();
  engine.frame();
  engine.frame();
  // Two frames record 0 and 1, not 1 and 2, because the counter moves on after the callback has
  // run.
  EXPECT_EQ(fake::events_with("frame:"), (std::vector<std::string>{"frame:0", "frame:1"}))
      << "inside frame_func the frame counter still shows the old value";
  fake::clear_events();
  engine.shutdown();
  const std::vector<std::string> s = story();
  // Stops the test here if nothing was recorded, since back() on an empty vector is undefined.
  ASSERT_FALSE(s.empty());
  EXPECT_EQ(s.back(), "shutdown");
  // Shutdown takes the tree down in the usual order, children leaving before their parent, and a
  // is deleted before the shutdown callback is recorded.
  EXPECT_LT(event_index("c:_exit_tree"), event_index("a:_exit_tree"));
  EXPECT_LT(event_index("free:a"), event_index("shutdown"));
  EXPECT_FALSE(a.object_alive());
}

}  // namespace
