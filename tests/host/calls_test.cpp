// Object.call: the script first, then extension and native methods; argument checks and the
// engine's error texts; has_method; to_string.
#include <thread>

#include "host_test_support.h"

namespace {

using host_test::FakeEngineTest;
using host_test::print_texts;
using qjhost::Call;
using qjhost::Script;
using qjhost::Value;

// Checks which implementation answers a call by name and what the engine reports when the
// arguments do not fit. script_with builds a script with a single method, and attach_script puts
// it on an object, so a test can compare the behaviour with and without it. Some script functions
// record into locals captured by reference, so those locals must outlive the calls. Errors are
// read from the CallResult or from the engine's prints.
std::shared_ptr<Script> script_with(std::string name, std::function<Value(const Call &)> fn) {
  auto s = std::make_shared<Script>();
  s->methods[std::move(name)] = std::move(fn);
  return s;
}

TEST_F(FakeEngineTest, ScriptMethodsHideBoundMethodsForCall) {
  Value counter = engine.instantiate("FakeCounter");
  engine.attach_script(counter,
                       script_with("add", [](const Call &c) { return Value(c.args[0].as_int() * 100); }));
  // The script's add returns 2 * 100 = 200, a result that cannot be mistaken for a count of 2.
  EXPECT_EQ(engine.call_ok(counter, "add", {Value(2)}).as_int(), 200);
  EXPECT_EQ(engine.call_ok(counter, "get_count").as_int(), 0) << "the extension's add did not run";
  fake::Name add("add");
  qgd_object_ptr raw = fake::api().object_get_instance_from_id(counter.object_id());
  EXPECT_TRUE(fake::api().object_has_script_method(raw, add.ptr()));
  fake::Name count("get_count");
  EXPECT_FALSE(fake::api().object_has_script_method(raw, count.ptr()))
      << "bound methods are not script methods";
  EXPECT_EQ(engine.call_ok(counter, "get_script").type(), QGD_TYPE_OBJECT);
}

TEST_F(FakeEngineTest, ExtensionDeclaredVirtualsReachTheScriptOverride) {
  Value counter = engine.instantiate("FakeCounter");
  std::vector<std::int64_t> seen;
  auto script = script_with("_on_count", [&seen](const Call &c) {
    seen.push_back(c.args[0].as_int());
    // self already prints the new count, so the extension updates it before it calls the virtual.
    EXPECT_EQ(c.self.as_string(), "FakeCounter(" + std::to_string(c.args[0].as_int()) + ")");
    return Value();
  });
  engine.call_ok(counter, "add", {Value(2)});
  EXPECT_TRUE(seen.empty()) << "no script yet";
  engine.attach_script(counter, script);
  engine.call_ok(counter, "add", {Value(3)});
  // The first add brought the count to 2 unseen; the second adds 3, so the script sees only 5.
  EXPECT_EQ(seen, std::vector<std::int64_t>{5});
}

struct ArgCase {
  const char *what;
  Value target;
  const char *method;
  std::vector<Value> args;
  qgd_call_error_type error;
  int32_t argument;
  // What this holds depends on the error: a number of arguments for too few or too many, a type
  // for an invalid argument, and 0 for an unknown method.
  int32_t expected;
};

TEST_F(FakeEngineTest, NativeMethodsCheckArgumentsAsTheEngine) {
  Value node = engine.instantiate("Node");
  // connect is given one argument and reports 3, since parameters with defaults count too. For a
  // wrong type, argument is the zero-based index of the bad one.
  const ArgCase cases[] = {
      {"too few (defaults counted)",
       node,
       "connect",
       {Value("ready")},
       QGD_CALL_ERROR_TOO_FEW_ARGUMENTS,
       0,
       3},
      {"too many", node, "has_method", {Value("a"), Value("b")}, QGD_CALL_ERROR_TOO_MANY_ARGUMENTS, 0, 1},
      {"wrong type", node, "set_process", {Value("yes")}, QGD_CALL_ERROR_INVALID_ARGUMENT, 0, QGD_TYPE_BOOL},
      {"vararg without a name", node, "call", {}, QGD_CALL_ERROR_TOO_FEW_ARGUMENTS, 0, 1},
      {"vararg with a non-name",
       node,
       "call",
       {Value(1)},
       QGD_CALL_ERROR_INVALID_ARGUMENT,
       0,
       QGD_TYPE_STRING_NAME},
      {"unknown", node, "no_such", {}, QGD_CALL_ERROR_INVALID_METHOD, 0, 0},
  };
  for (const ArgCase &c : cases) {
    qjhost::CallResult r = engine.call(c.target, c.method, c.args);
    EXPECT_EQ(r.error.error, c.error) << c.what;
    EXPECT_EQ(r.error.argument, c.argument) << c.what;
    EXPECT_EQ(r.error.expected, c.expected) << c.what;
  }
  // A wrong type is reported, yet the method runs with the converted value (as engine binds do).
  EXPECT_EQ(engine.call(node, "set_name", {Value(42)}).error.error, QGD_CALL_ERROR_INVALID_ARGUMENT);
  // The name became the text 42 although the call returned an error, so an error here does not
  // mean that the call had no effect.
  EXPECT_EQ(engine.call_ok(node, "get_name").as_string(), "42");
  engine.free(node);
}

TEST_F(FakeEngineTest, ErrorTextsNameClassScriptAndReason) {
  Value object = engine.instantiate("FakeObject");
  engine.call(object, "callv", {Value("nope"), Value::array()});
  EXPECT_EQ(
      print_texts(engine, "callv"),
      std::vector<std::string>{"Error calling method from 'callv': 'FakeObject::nope': Method not found."});
  // Even a script without methods changes the text: its file name appears in brackets after the
  // class.
  engine.attach_script(object, std::make_shared<Script>());
  // Drops the first callv message, so that the comparison below finds just one.
  engine.clear_prints();
  engine.call(object, "callv", {Value("sum"), Value::array()});
  EXPECT_EQ(
      print_texts(engine, "callv"),
      std::vector<std::string>{"Error calling method from 'callv': 'FakeObject(test_script.gd)::sum': Method "
                               "expected 2 argument(s), but called with 0."});
  engine.free(object);
}

TEST_F(FakeEngineTest, HasMethodCoversFreeScriptAndBoundMethods) {
  Value counter = engine.instantiate("FakeCounter");
  engine.attach_script(counter, script_with("scripted", [](const Call &) { return Value(); }));
  // The names come from different places: scripted from the script, add from the extension,
  // get_reference_count from RefCounted and get_class from Object.
  for (const char *m : {"free", "scripted", "add", "get_reference_count", "get_class"}) {
    EXPECT_TRUE(engine.call_ok(counter, "has_method", {Value(m)}).as_bool()) << m;
  }
  EXPECT_FALSE(engine.call_ok(counter, "has_method", {Value("missing")}).as_bool());
}

TEST_F(FakeEngineTest, ToStringPrefersScriptThenExtensionThenDefault) {
  Value counter = engine.instantiate("FakeCounter");
  EXPECT_EQ(engine.call_ok(counter, "to_string").as_string(), "FakeCounter(0)");
  engine.attach_script(counter, script_with("_to_string", [](const Call &) { return Value("scripted"); }));
  EXPECT_EQ(engine.call_ok(counter, "to_string").as_string(), "scripted");
  Value plain = engine.instantiate("RefCounted");
  // In Godot the id of a RefCounted object has its top bit set, so as a signed number it prints
  // negative; the Node below needs no such cast.
  EXPECT_EQ(plain.to_string(),
            "<RefCounted#" + std::to_string(static_cast<std::int64_t>(plain.object_id())) + ">");
  Value node = engine.instantiate("Node");
  engine.call_ok(node, "set_name", {Value("Named")});
  EXPECT_EQ(node.to_string(), "Named:<Node#" + std::to_string(node.object_id()) + ">");
  engine.free(node);
}

TEST_F(FakeEngineTest, ScriptMethodsMayBeCalledFromManyThreads) {
  Value counter = engine.instantiate("FakeCounter");
  std::atomic<int> calls{0};
  // The method runs on the caller's thread, possibly several at once, hence the atomic; 4 * 100
  // calls make 400.
  engine.attach_script(counter, script_with("ping", [&calls](const Call &) {
                         calls.fetch_add(1);
                         return Value(1);
                       }));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 100; ++i) EXPECT_EQ(engine.call(counter, "ping").value.as_int(), 1);
    });
  }
  for (auto &t : threads) t.join();
  EXPECT_EQ(calls.load(), 400);
}

}  // namespace
