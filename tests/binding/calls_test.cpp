// Script calls into the test classes: argument checks and refusals, enum conversion on the
// Variant and pointer-call paths, caught failures, script hooks, signals and engine virtuals.
#include <gtest/gtest.h>

#include "interface_spy.h"
#include "test_classes.h"

namespace bt {
namespace {

using qjhost::CallResult;
using qjhost::Value;

TEST(Calls, ArgumentCountsAndDefaults) {
  Harness h;
  qjhost::Engine &e = h.engine();
  const Value counter = e.instantiate("Counter");
  struct Case {
    const char *method;
    std::vector<Value> args;
    qgd_call_error_type error;
    // For a refused call this is the method's full parameter count, not the least that would do:
    // add_pair without arguments reports 2, although one argument is enough.
    std::int32_t expected;
    std::int64_t result;  // checked when the call succeeds and returns an int
  };
  // The rows share one counter and run in order, so the expected results build on each other.
  // Refused rows leave the count alone: 0 + 1 + 10 gives 11, then 11 + 1 + 2 gives 14. Moving or
  // adding a successful row changes the results after it and the two checks below the loop.
  const Case cases[] = {
      {"add", {}, QGD_CALL_ERROR_TOO_FEW_ARGUMENTS, 1, 0},
      {"add", {Value(1), Value(2)}, QGD_CALL_ERROR_TOO_MANY_ARGUMENTS, 1, 0},
      {"add_pair", {}, QGD_CALL_ERROR_TOO_FEW_ARGUMENTS, 2, 0},
      {"add_pair", {Value(1)}, QGD_CALL_OK, 0, 11},            // b defaults to 10
      {"add_pair", {Value(1), Value(2)}, QGD_CALL_OK, 0, 14},  // 11 + 3
      {"add_pair", {Value(1), Value(2), Value(3)}, QGD_CALL_ERROR_TOO_MANY_ARGUMENTS, 2, 0},
      {"get_count", {Value(1)}, QGD_CALL_ERROR_TOO_MANY_ARGUMENTS, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.method) + " with " + std::to_string(c.args.size()));
    const CallResult r = e.call(counter, c.method, c.args);
    EXPECT_EQ(r.error.error, c.error);
    if (c.error == QGD_CALL_OK) {
      EXPECT_EQ(r.value.as_int(), c.result);
    } else {
      EXPECT_EQ(r.error.expected, c.expected);
    }
  }
  // The omitted suffix falls back to "end", and the 14 is the count left by the table.
  EXPECT_EQ(e.call_ok(counter, "label", {Value::string_name("t")}).as_string(), "t:14:end");
  // 14 times 2 is 28, and the omitted offset adds the remaining 0.5.
  EXPECT_EQ(e.call_ok(counter, "scaled", {Value(2)}).as_float(), 28.5);
}

TEST(Calls, WrongTypesAreRefusedBeforeTheMethodRuns) {
  Harness h;
  qjhost::Engine &e = h.engine();
  const Value counter = e.instantiate("Counter");
  const Value node = e.instantiate("Node");
  struct Case {
    const char *method;
    std::vector<Value> args;
    // Zero-based position of the argument that is refused.
    std::int32_t argument;
    qgd_variant_type expected;
  };
  // Each row fails on one argument. In the second label row the text "t" is accepted as a name, so
  // the error must point at argument 1 and not at the first one.
  const Case refused[] = {
      {"add", {Value("three")}, 0, QGD_TYPE_INT},
      {"add", {Value()}, 0, QGD_TYPE_INT},
      {"set_count", {Value::dictionary()}, 0, QGD_TYPE_INT},
      {"label", {Value(5)}, 0, QGD_TYPE_STRING_NAME},
      {"label", {Value("t"), Value(1.5)}, 1, QGD_TYPE_STRING},
      {"scaled", {Value("x")}, 0, QGD_TYPE_FLOAT},
      {"peer_count", {Value(3)}, 0, QGD_TYPE_OBJECT},
      {"peer_count", {node}, 0, QGD_TYPE_OBJECT},  // an object of another class
      {"fill", {Value::array()}, 0, QGD_TYPE_DICTIONARY},
      {"cell", {Value(1)}, 0, QGD_TYPE_VECTOR3I},
  };
  for (const Case &c : refused) {
    SCOPED_TRACE(c.method);
    const CallResult r = e.call(counter, c.method, c.args);
    EXPECT_EQ(r.error.error, QGD_CALL_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(r.error.argument, c.argument);
    EXPECT_EQ(r.error.expected, c.expected);
  }
  EXPECT_EQ(e.call_ok(counter, "get_count").as_int(), 0);  // none of them ran

  // The strict conversions that do apply: float and bool into int, text into names, null objects.
  e.call_ok(counter, "add", {Value(2.9)});
  e.call_ok(counter, "add", {Value(true)});
  // 2.9 is cut to 2 and true counts as 1, so the two calls add 3 to a count of 0.
  EXPECT_EQ(e.call_ok(counter, "get_count").as_int(), 3);
  EXPECT_EQ(e.call_ok(counter, "label", {Value("t"), Value::string_name("s")}).as_string(), "t:3:s");
  // Null is a valid peer and gives -1, unlike the Node in the table, which is refused.
  EXPECT_EQ(e.call_ok(counter, "peer_count", {Value()}).as_int(), -1);
  EXPECT_EQ(e.call_ok(counter, "peer_count", {counter}).as_int(), 3);
  EXPECT_EQ(e.call_ok(counter, "wide", {Value(std::int64_t{-1})}).as_int(), -1);
  // A Node is not reference counted, so the test frees it by hand. The counter goes with its last
  // reference.
  e.free(node);
}

// The engine's class tag of an extension class is its native ancestor's, so a foreign object of
// the same native base passes the cast and is told apart by its instance binding: that lookup
// must not make the engine create a binding (and a slot) on the foreign object each time.
TEST(Calls, ForeignObjectsPassedAsArgumentsGrowNoBindingSlots) {
  Harness h;
  qjhost::Engine &e = h.engine();
  const Value counter = e.instantiate("Counter");
  const Value plain = e.instantiate("RefCounted");  // the native base of Counter
  const Value node = e.instantiate("Node");
  for (const Value &foreign : {plain, node}) {
    SCOPED_TRACE(foreign.to_string());
    // Repeating the calls makes a binding that is added on each lookup visible in the slot count.
    for (int i = 0; i < 5; ++i) {
      const CallResult r = e.call(counter, "peer_count", {foreign});
      EXPECT_EQ(r.error.error, QGD_CALL_ERROR_INVALID_ARGUMENT);
      // The validated call is checked by its value: the foreign object gives -1, the answer
      // peer_count also gives for null.
      EXPECT_EQ(e.validated_call(counter, "peer_count", {foreign}).value.as_int(), -1);
      // owner_name accepts objects of both foreign classes, so a successful object argument is
      // covered as well as a refused one.
      EXPECT_FALSE(e.call_ok(counter, "owner_name", {foreign}).as_string().empty());
    }
    EXPECT_EQ(e.instance_binding_slots(foreign), 0u);
  }
  EXPECT_EQ(e.instance_binding_slots(counter), 1u) << "the library's own binding";
  // Here the lookup does find a counter, the object itself with a count of 0, and it must reuse
  // the one binding that is already there.
  EXPECT_EQ(e.call_ok(counter, "peer_count", {counter}).as_int(), 0);
  EXPECT_EQ(e.instance_binding_slots(counter), 1u);
  e.free(node);
}

// A freed object reaches a method as null on every call path, as the engine passes it. Before,
// the typed (validated) path handed the method the stale pointer, and the binding read the freed
// object's id (AddressSanitizer: heap-use-after-free in the argument conversion).
TEST(Calls, NullAndFreedObjectsReachMethodsAsNullAndRequiredOnesAreRefused) {
  Harness h;
  qjhost::Engine &e = h.engine();
  const Value counter = e.instantiate("Counter");
  const Value node = e.instantiate("Node");
  EXPECT_EQ(e.call_ok(counter, "owner_name", {node}).as_string(), "Node");
  const Value freed = e.instantiate("Node");
  e.free(freed);
  using CallPath = CallResult (qjhost::Engine::*)(const Value &, std::string_view, std::vector<Value>);
  const struct {
    const char *name;
    CallPath path;
  } paths[] = {{"call", &qjhost::Engine::call}, {"validated", &qjhost::Engine::validated_call}};
  for (const auto &path : paths) {
    SCOPED_TRACE(path.name);
    for (const Value &absent : {Value(), freed}) {
      e.clear_prints();
      const CallResult maybe = (e.*path.path)(counter, "maybe_id", {absent});
      EXPECT_TRUE(maybe.ok());
      EXPECT_EQ(maybe.value.as_int(), 0) << "may be null";
      EXPECT_TRUE(e.prints().empty());
    }
  }
  // The refusal of the Variant call path; the typed path reports the same and returns the default.
  struct Case {
    const char *method;
    Value arg;
    const char *message;
  };
  const Case cases[] = {
      {"owner_name", Value(), "Counter.owner_name: argument 'who' must not be null."},
      {"required_id", Value(), "Counter.required_id: argument 'who' must not be null."},
      {"required_id", freed, "Counter.required_id: argument 'who' must not be null."},
      {"owner_name", freed, "Counter.owner_name: argument 'who' must not be null."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    e.clear_prints();
    const CallResult r = e.call(counter, c.method, {c.arg});
    EXPECT_EQ(r.error.error, QGD_CALL_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(r.error.expected, QGD_TYPE_OBJECT);
    EXPECT_EQ(h.count_prints(c.message), 1u);
    e.clear_prints();
    e.validated_call(counter, c.method, {c.arg});
    EXPECT_EQ(h.count_prints(c.message), 1u) << "typed";
  }
  e.free(node);
}

TEST(Calls, EnumArgumentsAndSettersRefuseValuesOutsideTheEnum) {
  Harness h;
  qjhost::Engine &e = h.engine();
  const Value counter = e.instantiate("Counter");
  // The starting value 1 differs from the default 0, so both a stored bad value and a reset to the
  // default would show up below.
  e.call_ok(counter, "set_mode", {Value(1)});
  // 3 is just past the highest accepted value 2, -1 is just below the lowest value 0, and 100 is
  // far outside.
  for (std::int64_t bad : {3, -1, 100}) {
    SCOPED_TRACE(bad);
    e.clear_prints();
    const CallResult r = e.call(counter, "set_mode", {Value(bad)});
    EXPECT_EQ(r.error.error, QGD_CALL_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(h.count_prints("invalid TestMode variant"), 1u);
    EXPECT_EQ(e.call_ok(counter, "get_mode").as_int(), 1);  // the method did not run
  }
  // Through the property: refused, the property keeps its value.
  e.clear_prints();
  e.set(counter, "mode", Value(6));
  // The setter behind the property goes through the same enum check as the direct call, so the
  // same message is printed once.
  EXPECT_EQ(h.count_prints("invalid TestMode variant"), 1u);
  EXPECT_EQ(e.get(counter, "mode").as_int(), 1);
  EXPECT_TRUE(e.set(counter, "mode", Value(2)));
  EXPECT_EQ(e.get(counter, "mode").as_int(), 2);

  // An enum with gaps accepts exactly its values.
  EXPECT_EQ(e.call_ok(counter, "echo_sparse", {Value(5)}).as_int(), 5);
  // 2 is smaller than the accepted 5 and still refused, so the check compares against the listed
  // values and not against an upper bound.
  EXPECT_EQ(e.call(counter, "echo_sparse", {Value(2)}).error.error, QGD_CALL_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(h.count_prints("invalid TestSparse variant (2)"), 1u);
  EXPECT_EQ(e.call_ok(counter, "get_phase").as_int(), 1);  // handed out only

  // A typed script call takes the pointer-call path: the same refusal.
  e.clear_prints();
  e.ptrcall(counter, "set_mode", {Value(7)});
  EXPECT_EQ(h.count_prints("invalid TestMode variant (7)"), 1u);
  // The refusal is seen through its effects here: one message, and the mode still at the 2 that
  // was set through the property.
  EXPECT_EQ(e.call_ok(counter, "get_mode").as_int(), 2);
  e.ptrcall(counter, "set_mode", {Value(0)});
  EXPECT_EQ(e.ptrcall(counter, "get_mode").value.as_int(), 0);
}

// Pointer calls as the engine makes them: typed storage per argument.
class PointerCalls : public ::testing::Test {
 protected:
  // Calls the method through the pointer-call function that the spy recorded for it. The receiver
  // is the instance found in the registry by the counter's id, and each entry of args is the
  // address of a typed value, not the value itself. ret is null where no result is read.
  void call(const char *method, std::vector<qgd_const_type_ptr> args, void *ret) {
    const SpiedMethod *m = spy().method("Counter", method);
    // A fatal assertion returns from this helper but not from the test that called it, so the
    // checks after the call still run.
    ASSERT_NE(m, nullptr);
    m->ptrcall(m->userdata, gdx::detail::registry_find(id_of(counter_)).get(), args.data(), ret);
  }
  // Must stay above counter_: members are built in order of declaration, and counter_ needs the
  // running engine. In reverse order, the counter is released before the engine goes.
  Harness h_;
  Value counter_ = h_.engine().instantiate("Counter");
};

TEST_F(PointerCalls, EnumValuesAreCheckedAndOthersConvert) {
  std::int64_t mode = 9;
  h_.engine().clear_prints();
  call("set_mode", {&mode}, nullptr);
  EXPECT_EQ(h_.count_prints("invalid TestMode variant (9)"), 1u);
  // Seeded with a value that no mode has, so reading 0 afterwards proves that the call wrote the
  // result and that the refused 9 was not stored.
  std::int64_t got = -5;
  call("get_mode", {}, &got);
  EXPECT_EQ(got, 0);
  mode = 2;
  call("set_mode", {&mode}, nullptr);
  call("get_mode", {}, &got);
  EXPECT_EQ(got, 2);

  std::int64_t value = 21;
  // The argument and the result are both 64-bit integers in the caller's storage: 21 goes in and
  // 42 comes out.
  call("twice", {&value}, &got);
  EXPECT_EQ(got, 42);
  double factor = 2.0;  // every float travels as a double in pointer calls
  double offset = 0.25;
  double scaled = 0;
  call("scaled", {&factor, &offset}, &scaled);
  // 0 times 2.0 plus the offset 0.25. Both numbers are exact in binary, so comparing for equality
  // is fine.
  EXPECT_EQ(scaled, 0.25);  // count is 0

  // Strings travel as the library's own typed storage. The result needs an already constructed
  // String for the call to write into.
  gdx::StringName tag("p");
  gdx::String suffix("q");
  gdx::String out;
  call("label", {tag.raw(), suffix.raw()}, out.raw());
  EXPECT_EQ(out.utf8(), "p:0:q");
}

TEST_F(PointerCalls, ObjectsAndRefs) {
  // For an object argument the slot holds the object pointer, so the calls below pass the address
  // of self and not self.
  qgd_object_ptr self = gdx::Variant::from_raw(counter_.raw()).to_object().ptr();
  std::int64_t got = 0;
  call("maybe_id", {&self}, &got);
  EXPECT_EQ(got, static_cast<std::int64_t>(counter_.object_id()));

  // The slot itself is valid and holds a null object, which is how a null argument looks in a
  // pointer call.
  qgd_object_ptr none = nullptr;
  h_.engine().clear_prints();
  // Overwrites the id from the first call, so the 4 read at the end must come from peer_count.
  got = 77;
  call("owner_name", {&none}, nullptr);
  EXPECT_EQ(h_.count_prints("argument 'who' must not be null"), 1u);

  h_.engine().call_ok(counter_, "set_count", {Value(4)});
  call("peer_count", {&self}, &got);  // a Ref slot holds one object pointer
  EXPECT_EQ(got, 4);
}

TEST(Calls, FailuresThrownByMethodsAreCaughtAndReported) {
  Harness h;
  qjhost::Engine &e = h.engine();
  const Value counter = e.instantiate("Counter");
  const CallResult r = e.call(counter, "fail");
  // An exception in the method is not a call error, because the arguments were fine. The caller
  // gets a successful call with a nil result, and the failure shows up in the log.
  EXPECT_TRUE(r.ok());
  EXPECT_TRUE(r.value.is_nil());
  EXPECT_EQ(h.count_prints("Counter.fail: failed: boom"), 1u);
  e.call(counter, "fail_unknown");
  // This failure carries no text, so the message ends after "failed" instead of adding a reason.
  EXPECT_EQ(h.count_prints("Counter.fail_unknown: failed."), 1u);
  EXPECT_EQ(e.call_ok(counter, "get_count").as_int(), 0);  // still usable
}

TEST(Calls, ValuesRoundTrip) {
  Harness h;
  qjhost::Engine &e = h.engine();
  const Value counter = e.instantiate("Counter");
  e.call_ok(counter, "set_count", {Value(3)});
  const Value dict = Value::dictionary();
  const Value filled = e.call_ok(counter, "fill", {dict});
  EXPECT_TRUE(filled.same_store(dict));  // the caller's dictionary, not a copy
  // fill stored the count set above under "count", and it is visible through the test's own
  // handle.
  EXPECT_EQ(dict.get(Value("count")).as_int(), 3);
  const Value counts = e.call_ok(counter, "counts", {Value(3)});
  ASSERT_EQ(counts.size(), 3u);
  // counts(3) gives three elements counting up from zero, so the last one, at index 2, is 2.
  EXPECT_EQ(counts.at(2).as_int(), 2);
  EXPECT_EQ(e.call_ok(counter, "cell", {Value::vector3i(1, 2, 3)}), Value::vector3i(2, 3, 4));
  EXPECT_EQ(e.call_ok(counter, "rid", {Value::rid(41)}), Value::rid(42));
  EXPECT_EQ(e.call_ok(counter, "pass", {Value("x")}).as_string(), "x");
  // Without an argument the parameter falls back to nil, and that is what comes back.
  EXPECT_TRUE(e.call_ok(counter, "pass").is_nil());
  EXPECT_EQ(e.call_ok(counter, "twice", {Value(4)}).as_int(), 8);
}

TEST(Calls, ScriptOverridesOfVirtualsAndSignals) {
  Harness h;
  qjhost::Engine &e = h.engine();
  const Value counter = e.instantiate("Counter");
  EXPECT_EQ(e.call_ok(counter, "run_hook", {Value(3)}).as_int(), -1);  // no script: the C++ default

  auto script = std::make_shared<qjhost::Script>();
  // Returns ten times its argument, so 3 becomes 30, which cannot be mistaken for the -1 of the
  // class's own hook.
  script->methods["_hook"] = [](const qjhost::Call &call) { return Value(call.args[0].as_int() * 10); };
  e.attach_script(counter, script);
  EXPECT_EQ(e.call_ok(counter, "run_hook", {Value(3)}).as_int(), 30);

  std::vector<std::int64_t> seen;
  const Value handler = e.callable([&](const qjhost::Call &call) {
    seen.push_back(call.args[0].as_int());
    return Value();
  });
  // The handler is connected before add and ping run, so an emission from either one would be
  // recorded.
  ASSERT_EQ(e.connect(counter, "pinged", handler), 0);
  e.call_ok(counter, "add", {Value(5)});
  e.call_ok(counter, "ping");
  // One entry shows that add emits nothing itself, and its value 5 is the count at the time of the
  // ping.
  EXPECT_EQ(seen, (std::vector<std::int64_t>{5}));
}

TEST(Calls, PostinitializeReachesTheNotificationHandler) {
  Harness h;
  // The record is shared and may already hold events from the start of the harness. Clearing it
  // makes the first entry belong to the new counter.
  record().events.clear();
  const Value counter = h.engine().instantiate("Counter");
  const std::vector<std::string> events = record().snapshot();
  // Fatal, because front() on an empty vector is undefined.
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), "Counter.notification 0");
}

TEST(Calls, EngineVirtualsOfANodeDispatchToTheClass) {
  Harness h;
  qjhost::Engine &e = h.engine();
  // The engine is started before the ticker is added under its root.
  e.startup();
  const Value ticker = e.instantiate("Ticker");
  e.add_child(e.root(), ticker);
  const std::vector<std::string> events = record().snapshot();
  // The two events are looked up by name, so other events may be logged around them.
  EXPECT_NE(std::find(events.begin(), events.end(), "Ticker._enter_tree"), events.end());
  EXPECT_NE(std::find(events.begin(), events.end(), "Ticker._ready"), events.end());
  // Two different frame times show that each delta arrives and in which order. Both are exact as
  // doubles, so the vectors can be compared directly.
  e.frame(0.25);
  e.frame(0.5);
  EXPECT_EQ(e.call_ok(ticker, "ticks").as_int(), 2);
  {
    // The deltas are read in place instead of through a snapshot, so the lock is taken by hand.
    // The block gives it up before the next frame runs.
    std::lock_guard lock(record().mutex);
    EXPECT_EQ(record().process_deltas, (std::vector<double>{0.25, 0.5}));
  }
  // A script's _process comes first and replaces the class's.
  auto script = std::make_shared<qjhost::Script>();
  script->methods["_process"] = [](const qjhost::Call &) { return Value(); };
  e.attach_script(ticker, script);
  e.frame(0.125);
  // Still 2 after a third frame: the script's empty _process ran in place of the class's, so no
  // tick was counted.
  EXPECT_EQ(e.call_ok(ticker, "ticks").as_int(), 2);
  // The ticker is taken out of the tree first and then freed by hand, as it is a Node and not
  // reference counted.
  e.remove_child(e.root(), ticker);
  e.free(ticker);
}

}  // namespace
}  // namespace bt
