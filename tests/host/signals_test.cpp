// Signals: connect's refusals and flags, disconnect, emission rules (a copied list, ONE_SHOT
// removed first, freed targets skipped, deferred entries queued, failures printed), the
// connection list, user and script signals, dropping connections on free, and threads.
#include <thread>

#include "host_test_support.h"

namespace {

using host_test::FakeEngineTest;
using host_test::print_texts;
using qjhost::Call;
using qjhost::Value;

constexpr std::int64_t kInvalidParameter = 31;
// Distinct bits, passed as the last argument of connect; the connection list reports them back
// under flags.
constexpr std::int64_t kDeferred = 1, kOneShot = 4, kReferenceCounted = 8, kAppendSource = 16;

// The handlers made by recorder write to calls without a lock, so they suit emissions on the
// test's own thread. The thread test counts with an atomic instead.
class SignalTest : public FakeEngineTest {
 protected:
  void SetUp() override {
    FakeEngineTest::SetUp();
    emitter = engine.instantiate("FakeCounter");
  }
  // A host callable that appends its name and arguments to `calls`.
  Value recorder(const std::string &name) {
    // Arguments are joined with spaces, so recorder r called with 3 appends "r 3", and a call
    // without arguments appends just the name. The name is also passed on as the callable's own
    // text, which is how 'good' gets into the connect messages.
    return engine.callable(
        [this, name](const Call &c) {
          std::string line = name;
          for (const Value &a : c.args) line += " " + a.to_string();
          calls.push_back(line);
          return Value();
        },
        name);
  }
  std::int64_t emit(std::vector<Value> args = {Value(1)}) {
    // emit_signal takes the signal name as its first argument, so emit({Value(7)}) becomes
    // emit_signal("changed", 7). Without arguments, handlers receive the single value 1.
    args.insert(args.begin(), Value("changed"));
    return engine.call_ok(emitter, "emit_signal", std::move(args)).as_int();
  }
  Value emitter;
  std::vector<std::string> calls;
};

TEST_F(SignalTest, ConnectRefusesWithTheEngineTexts) {
  Value dead = engine.instantiate("FakeObject");
  // The callable is made while the object is alive and outlives it, which leaves a callable whose
  // target is gone. The message then shows null in place of the class name.
  Value dead_method = engine.method_callable(dead, "sum");
  engine.free(dead);
  Value invalid = engine.call_ok(emitter, "make_callable", {Value("bad")});
  Value good = recorder("good");
  // This first connection has to succeed, as the last case expects the same callable to be refused
  // as a duplicate.
  ASSERT_EQ(engine.connect(emitter, "changed", good), 0);
  // With this off, the callable from make_callable counts as invalid. The host callable good still
  // passes the validity check, since its two cases get as far as the unknown signal and the
  // duplicate.
  fake::config().callables_valid = false;
  struct Case {
    const char *signal;
    Value callable;
    std::string text;
  };
  // A null Callable, as the engine's default constructor makes it.
  alignas(8) unsigned char null_storage[QGD_CALLABLE_SIZE];
  fake::api().ptr_constructor(QGD_TYPE_CALLABLE, 0)(null_storage, nullptr);
  Value null_callable;
  // The default Value has already been constructed, so it is destroyed before the type constructor
  // builds a Callable in the same bytes. The usual destructor at the end of the scope then belongs
  // to that new content.
  null_callable.~Value();
  fake::api().from_type_ctor(QGD_TYPE_CALLABLE)(null_callable.raw(), null_storage);
  const Case cases[] = {
      {"changed", null_callable, "Cannot connect to 'changed': the provided callable is null."},
      {"changed", dead_method,
       "Cannot connect to 'changed' to callable 'null::sum': the callable object is null."},
      {"changed", invalid, "Cannot connect to 'changed': the provided callable is not valid: 'bad'."},
      {"nope", good,
       "In Object of type 'FakeCounter': Attempt to connect nonexistent signal 'nope' to callable 'good'."},
      {"changed", good, "Signal 'changed' is already connected to given callable 'good' in that object."},
  };
  for (const Case &c : cases) {
    // Prints add up in the engine, so they are cleared per case; the comparison below demands
    // exactly one text.
    engine.clear_prints();
    EXPECT_EQ(engine.connect(emitter, c.signal, c.callable), kInvalidParameter) << c.text;
    EXPECT_EQ(print_texts(engine), std::vector<std::string>{c.text});
  }
  fake::config().callables_valid = true;
}

TEST_F(SignalTest, ReferenceCountedConnectionsCountConnectsAndDisconnects) {
  Value r = recorder("r");
  EXPECT_EQ(engine.connect(emitter, "changed", r, kReferenceCounted), 0);
  // Without the flag a second connect of the same callable would return 31. Here it returns 0 and
  // raises the count of the one connection to 2.
  EXPECT_EQ(engine.connect(emitter, "changed", r, kReferenceCounted), 0);
  engine.call_ok(emitter, "disconnect", {Value("changed"), r});
  // The first disconnect lowers the count from 2 to 1, so the connection is still there; the
  // second one takes it to 0 and removes it.
  EXPECT_TRUE(engine.call_ok(emitter, "is_connected", {Value("changed"), r}).as_bool());
  engine.call_ok(emitter, "disconnect", {Value("changed"), r});
  EXPECT_FALSE(engine.call_ok(emitter, "is_connected", {Value("changed"), r}).as_bool());
  engine.clear_prints();
  // With the count used up, a further disconnect finds no connection. The call itself still
  // succeeds and the refusal shows up as a print, which is why call_ok can be used.
  engine.call_ok(emitter, "disconnect", {Value("changed"), r});
  EXPECT_EQ(print_texts(engine, "Attempt to disconnect a nonexistent connection").size(), 1u);
  engine.call_ok(emitter, "disconnect", {Value("nope"), r});
  EXPECT_EQ(print_texts(engine, "Disconnecting nonexistent signal 'nope'").size(), 1u);
  engine.call_ok(emitter, "is_connected", {Value("nope"), r});
  EXPECT_EQ(print_texts(engine, "Nonexistent signal: 'nope'.").size(), 1u);
}

TEST_F(SignalTest, EmissionWorksOnACopyOfTheConnectionList) {
  Value late = recorder("late");
  Value later = recorder("later");
  Value victim_object = engine.instantiate("FakeObject");
  Value victim = engine.method_callable(victim_object, "sum");
  // first is connected before the others, so its changes to the list happen while later and victim
  // are still waiting for their turn in the same emission.
  Value first = engine.callable([&](const Call &) {
    calls.push_back("first");
    engine.connect(emitter, "changed", late);                       // not called this time
    engine.call(emitter, "disconnect", {Value("changed"), later});  // still called this time
    engine.free(victim_object);                                     // skipped: its target is gone
    return Value();
  });
  engine.connect(emitter, "changed", first);
  engine.connect(emitter, "changed", later);
  engine.connect(emitter, "changed", victim);
  // The result stays 0 although victim was not called: a target freed during the emission is
  // skipped and does not count as a failed call.
  EXPECT_EQ(emit(), 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "later 1"}));
  calls.clear();
  EXPECT_EQ(emit(), 0);
  // The second emission copies the list as the first one left it: later is gone, late is in, and
  // victim went away with its object. first makes its changes again, but late is called once, so
  // the repeated connect added no second entry.
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "late 1"}));
}

TEST_F(SignalTest, OneShotConnectionsAreGoneBeforeAnyHandlerRuns) {
  Value once = recorder("once");
  // Starts as true so that the expectation below fails if the handler never runs.
  bool connected_during_emit = true;
  Value check = engine.callable([&](const Call &) {
    connected_during_emit = engine.call_ok(emitter, "is_connected", {Value("changed"), once}).as_bool();
    return Value();
  });
  engine.connect(emitter, "changed", check);
  engine.connect(emitter, "changed", once, kOneShot);
  emit();
  emit();
  EXPECT_FALSE(connected_during_emit);
  // Two emissions leave one entry, since the connection was used up by the first.
  EXPECT_EQ(calls, std::vector<std::string>{"once 1"});
}

TEST_F(SignalTest, DeferredAndAppendSourceConnections) {
  Value deferred = recorder("deferred");
  Value source = recorder("source");
  engine.connect(emitter, "changed", deferred, kDeferred);
  // This flag adds the emitting object after the signal's own arguments, so an emission with 7
  // calls the handler with 7 and then the emitter, printed as FakeCounter(0).
  engine.connect(emitter, "changed", source, kAppendSource);
  emit({Value(7)});
  // deferred was connected first but has not run yet; its entry waits in the queue together with
  // the argument 7 until flush_deferred.
  EXPECT_EQ(calls, std::vector<std::string>{"source 7 FakeCounter(0)"});
  engine.flush_deferred();
  EXPECT_EQ(calls, (std::vector<std::string>{"source 7 FakeCounter(0)", "deferred 7"}));
}

TEST_F(SignalTest, EmitResultsAndFailures) {
  EXPECT_EQ(emit(), 2) << "a class signal without connections has no record: ERR_UNAVAILABLE";
  engine.call_ok(emitter, "add_user_signal", {Value("mine")});
  EXPECT_EQ(engine.call_ok(emitter, "emit_signal", {Value("mine")}).as_int(), 0)
      << "user signals keep a record";

  Value object = engine.instantiate("FakeObject");
  engine.connect(emitter, "changed", engine.method_callable(object, "sum"));
  EXPECT_EQ(engine.call_ok(emitter, "emit_changed").as_int(), 0) << "sum(1) is fine";
  // The emission passes one argument and get_class takes none, so this handler fails while sum on
  // the same signal still works. One failing handler is enough to change the result of the whole
  // emission from 0 to 37.
  engine.connect(emitter, "changed", engine.method_callable(object, "get_class"));
  EXPECT_EQ(emit(), 37) << "ERR_METHOD_NOT_FOUND when a call failed";
  // The exact one-element list also shows that sum, called in the same emission, reported no
  // error.
  EXPECT_EQ(print_texts(engine, "Error calling from signal"),
            std::vector<std::string>{
                "Error calling from signal 'changed' to callable: 'FakeObject::get_class': Method "
                "expected 0 argument(s), but called with 1."});
  engine.free(object);

  auto script = std::make_shared<qjhost::Script>();
  // Signals declared by an attached script add to those of the emitter's class: scripted can be
  // connected below, while a name found in neither place is refused with a print.
  script->signals.push_back("scripted");
  engine.attach_script(emitter, script);
  EXPECT_EQ(engine.call_ok(emitter, "emit_signal", {Value("undeclared")}).as_int(), 2);
  EXPECT_EQ(print_texts(engine, "Can't emit non-existing signal \"undeclared\".").size(), 1u);
  EXPECT_EQ(engine.connect(emitter, "scripted", recorder("s")), 0) << "script signals may be connected";
}

TEST_F(SignalTest, ConnectionListHasTheEngineShape) {
  Value r = recorder("r");
  engine.connect(emitter, "changed", r, kDeferred);
  Value list = engine.call_ok(emitter, "get_signal_connection_list", {Value("changed")});
  ASSERT_EQ(list.size(), 1u);
  Value entry = list.at(0);
  EXPECT_EQ(entry.get(Value("signal")).type(), QGD_TYPE_SIGNAL);
  // The listed callable compares equal to the one that was connected, so an entry can be matched
  // against the original.
  EXPECT_TRUE(entry.get(Value("callable")) == r);
  EXPECT_EQ(entry.get(Value("flags")).as_int(), kDeferred);
  // Asking for the connections of an unknown signal gives an empty list without a print, unlike
  // is_connected and disconnect, which complain about the name.
  EXPECT_EQ(engine.call_ok(emitter, "get_signal_connection_list", {Value("nope")}).size(), 0u);
  EXPECT_TRUE(print_texts(engine).empty());
}

TEST_F(SignalTest, FreeingEitherSideDropsTheConnection) {
  Value target = engine.instantiate("FakeObject");
  engine.connect(emitter, "changed", engine.method_callable(target, "sum"));
  // The target goes first here, and the emitter's list must lose the entry at once, without
  // waiting for an emission to notice it.
  engine.free(target);
  EXPECT_EQ(engine.call_ok(emitter, "get_signal_connection_list", {Value("changed")}).size(), 0u);

  Value source = engine.instantiate("Node");
  Value receiver = engine.instantiate("FakeObject");
  engine.connect(source, "renamed", engine.method_callable(receiver, "sum"));
  // Now the emitter goes first. Freeing the receiver afterwards must not try to undo a connection
  // on an object that no longer exists; a leftover note would show up as a print.
  engine.free(source);
  engine.free(receiver);  // its note about the incoming connection went with the source
  EXPECT_TRUE(print_texts(engine).empty());
}

TEST_F(SignalTest, SignalValuesEmitAndConnectThroughTheirObject) {
  Value node = engine.instantiate("Node");
  engine.connect(node, "renamed", recorder("r"));
  // The Signal value is taken from a connection entry and carries both the object and the signal
  // name, so emit below passes just the arguments.
  Value signal =
      engine.call_ok(node, "get_signal_connection_list", {Value("renamed")}).at(0).get(Value("signal"));
  EXPECT_EQ(signal.to_string(), "Node::[signal]renamed");
  EXPECT_EQ(engine.call_ok(signal, "emit", {Value(3)}).as_int(), 0);
  EXPECT_EQ(calls, std::vector<std::string>{"r 3"});
  EXPECT_EQ(engine.call_ok(signal, "get_connections").size(), 1u);
  engine.free(node);
  // The Signal value outlives its object. Emitting through it then returns an error code, and the
  // call itself still goes through.
  EXPECT_EQ(engine.call_ok(signal, "emit").as_int(), 30) << "ERR_INVALID_DATA on a dead object";
}

TEST_F(SignalTest, AHandlerCannotFreeTheEmitter) {
  Value node = engine.instantiate("Node");
  Value freer = engine.callable([&](const Call &) {
    // The node is locked while its own signal is being emitted, so this free is refused with a
    // print and the node stays alive.
    engine.free(node);
    return Value();
  });
  engine.connect(node, "renamed", freer);
  engine.call_ok(node, "emit_signal", {Value("renamed")});
  EXPECT_TRUE(node.object_alive());
  EXPECT_EQ(print_texts(engine, "Object is locked and can't be freed.").size(), 1u);
  // The emission is over and the lock is gone, so the same free is made again as the cleanup.
  engine.free(node);
}

TEST_F(SignalTest, ThreadsConnectEmitAndDisconnectAtOnce) {
  // Atomic because an emission from one thread can also run the handlers that other threads have
  // connected at that moment.
  std::atomic<int> hits{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      // Each thread has a callable of its own, so the threads never collide as duplicate
      // connections and every connect can be expected to return 0.
      Value mine = engine.callable([&](const Call &) {
        hits.fetch_add(1);
        return Value();
      });
      for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(engine.connect(emitter, "changed", mine), 0);
        engine.call(emitter, "emit_signal", {Value("changed"), Value(i)});
        engine.call(emitter, "disconnect", {Value("changed"), mine});
      }
    });
  }
  for (auto &t : threads) t.join();
  // 4 threads times 50 rounds make 200 emissions, and each comes after its own thread's connect,
  // so 200 is the lower bound. Calls reaching other threads' connections can push the count
  // higher.
  EXPECT_GE(hits.load(), 200) << "each thread's own emission reaches its own connection";
  EXPECT_EQ(engine.call_ok(emitter, "get_signal_connection_list", {Value("changed")}).size(), 0u);
}

}  // namespace
