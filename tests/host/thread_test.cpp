// The engine's Thread class: start's checks and codes, the run on a new thread without
// arguments, wait_to_finish (twice, from itself), is_started / is_alive, the warning when one
// is destroyed unjoined, call failures, node safety, and the fault switches.
#include <thread>

#include "host_test_support.h"

namespace {

using host_test::eventually;
using host_test::FakeEngineTest;
using host_test::print_texts;
using qjhost::Call;
using qjhost::Value;

class ThreadTest : public FakeEngineTest {
 protected:
  Value thread() { return engine.instantiate("Thread"); }
  // more holds what follows the callable in the call to start. With {Value(3)} the call becomes
  // start(callable, 3), where 3 is the priority.
  std::int64_t start(const Value &t, const Value &callable, std::vector<Value> more = {}) {
    std::vector<Value> args{callable};
    args.insert(args.end(), more.begin(), more.end());
    return engine.call_ok(t, "start", args).as_int();
  }
};

TEST_F(ThreadTest, RunsTheCallableOnANewThreadWithoutArguments) {
  std::thread::id ran_on;
  // Starts at a value the call would not produce, so reading 0 afterwards proves that the body ran
  // and got no arguments.
  std::size_t arg_count = 99;
  Value t = thread();
  Value body = engine.callable([&](const Call &c) {
    ran_on = std::this_thread::get_id();
    arg_count = c.args.size();
    return Value("done");
  });
  EXPECT_EQ(start(t, body), 0);
  // Joins the thread and returns what the callable returned. ran_on and arg_count are plain
  // variables written by that thread, so they may be read only after this call.
  EXPECT_EQ(engine.call_ok(t, "wait_to_finish").as_string(), "done");
  EXPECT_NE(ran_on, std::this_thread::get_id());
  EXPECT_EQ(arg_count, 0u);
  EXPECT_FALSE(engine.call_ok(t, "is_started").as_bool());
  EXPECT_EQ(start(t, body), 0) << "a joined thread may start again";
  // The second run writes to the same local variables, so it has to be joined before the test
  // ends.
  engine.call_ok(t, "wait_to_finish");
}

TEST_F(ThreadTest, StartChecksInTheEnginesOrder) {
  Value object = engine.instantiate("FakeObject");
  Value dead = engine.method_callable(object, "sum");
  engine.free(object);
  std::atomic<bool> release{false};
  // Keeps its thread running until release is set, so busy is certain to be still started when the
  // cases run. In the priority cases it is just a valid callable; the refused start never runs it.
  Value blocker = engine.callable([&](const Call &) {
    while (!release.load()) std::this_thread::yield();
    return Value();
  });
  Value t = thread();
  struct Case {
    const char *what;
    Value callable;
    std::vector<Value> priority;
    std::int64_t code;
    std::string error;
  };
  Value busy = thread();
  ASSERT_EQ(start(busy, blocker), 0);
  // Valid priorities run from 0 to 2, so the cases try the first value on either side: 3 and -1.
  const Case cases[] = {
      {"a dead object's method", dead, {}, 31, "Condition \"!p_callable.is_valid()\" is true."},
      {"priority too high",
       blocker,
       {Value(3)},
       31,
       "Index p_priority = 3 is out of bounds (PRIORITY_MAX = 3)."},
      {"priority negative", blocker, {Value(-1)}, 31, "Index p_priority = -1 is out of bounds"},
  };
  for (const Case &c : cases) {
    engine.clear_prints();
    EXPECT_EQ(start(t, c.callable, c.priority), c.code) << c.what;
    EXPECT_EQ(print_texts(engine, c.error).size(), 1u) << c.what;
    // A refused start must leave the object unstarted, which is also what lets all cases share t.
    EXPECT_FALSE(engine.call_ok(t, "is_started").as_bool()) << c.what;
  }
  engine.clear_prints();
  EXPECT_EQ(start(busy, blocker), 22) << "already started beats every other check";
  EXPECT_EQ(print_texts(engine), std::vector<std::string>{"Thread already started."});
  // Must come before the wait: the blocker loops until it sees this flag, so joining first would
  // hang the test.
  release = true;
  engine.call_ok(busy, "wait_to_finish");
}

TEST_F(ThreadTest, AliveUntilTheCallableReturnsStartedUntilJoined) {
  std::atomic<bool> release{false};
  Value t = thread();
  EXPECT_EQ(engine.call_ok(t, "get_id").as_string(), "");
  // The body cannot return before release is set, so the checks on the running state below do not
  // depend on timing.
  ASSERT_EQ(start(t, engine.callable([&](const Call &) {
              while (!release.load()) std::this_thread::yield();
              return Value();
            })),
            0);
  EXPECT_TRUE(engine.call_ok(t, "is_alive").as_bool());
  EXPECT_TRUE(engine.call_ok(t, "is_started").as_bool());
  EXPECT_NE(engine.call_ok(t, "get_id").as_string(), "");
  release = true;
  // Setting release does not end the thread at once, so the state is polled until it changes.
  EXPECT_TRUE(eventually([&] { return !engine.call_ok(t, "is_alive").as_bool(); }));
  EXPECT_TRUE(engine.call_ok(t, "is_started").as_bool()) << "finished but not yet joined";
  engine.call_ok(t, "wait_to_finish");
  EXPECT_FALSE(engine.call_ok(t, "is_started").as_bool());
  engine.clear_prints();
  // Waiting a second time does not block. It returns nil and prints, because the join above
  // already put the object back to not started.
  EXPECT_TRUE(engine.call_ok(t, "wait_to_finish").is_nil());
  EXPECT_EQ(print_texts(engine),
            std::vector<std::string>{"Thread must have been started to wait for its completion."});
}

TEST_F(ThreadTest, AThreadCannotWaitForItself) {
  Value t = thread();
  std::atomic<bool> waited_self{false};
  Value body = engine.callable([&](const Call &) {
    Value self = engine.object_by_id(t.object_id());
    // A real wait here would never end, since the thread would be waiting for its own end. The
    // refusal returns at once, so the body goes on to set the flag below.
    engine.call_ok(self, "wait_to_finish");
    waited_self = true;
    return Value(5);
  });
  ASSERT_EQ(start(t, body), 0);
  // The print is made on the other thread. Polling this flag ensures the refused wait is over
  // before the texts are read.
  ASSERT_TRUE(eventually([&] { return waited_self.load(); }));
  EXPECT_EQ(
      print_texts(engine, "Threads can't wait to finish on themselves, another thread must wait.").size(),
      1u);
  EXPECT_TRUE(eventually([&] { return !engine.call_ok(t, "is_alive").as_bool(); }));
  EXPECT_TRUE(engine.call_ok(t, "is_started").as_bool()) << "the thread stays started";
  // The refused wait did not use up the join, so the main thread can still do it, which ends the
  // started state.
  engine.call_ok(t, "wait_to_finish");
  EXPECT_FALSE(engine.call_ok(t, "is_started").as_bool());
}

TEST_F(ThreadTest, DestroyingAnUnjoinedThreadWarns) {
  // Declared outside the block because the callable writes to it through a reference, and the
  // thread may outlast the Value t.
  std::atomic<bool> done{false};
  {
    Value t = thread();
    ASSERT_EQ(start(t, engine.callable([&](const Call &) {
                done = true;
                return Value();
              })),
              0);
    // The block is left only once the body has finished, so the warning is about the missing join
    // and not about a thread still at work.
    ASSERT_TRUE(eventually([&] { return done.load() && !engine.call_ok(t, "is_alive").as_bool(); }));
  }
  // The last reference may be the thread's own, so the warning may come from that thread.
  const char *text = "A Thread object is being destroyed without its completion having been realized.";
  ASSERT_TRUE(eventually([&] { return !engine.prints_containing(text).empty(); }));
  const std::vector<qjhost::Print> warnings = engine.prints_containing(text);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].severity, qjhost::Print::Severity::Warning);
  EXPECT_EQ(warnings[0].function, "~Thread");
}

TEST_F(ThreadTest, AFailedCallIsReportedByTheThread) {
  Value object = engine.instantiate("FakeObject");
  Value t = thread();
  // The callable is valid, so start returns 0. That sum cannot be called without arguments comes
  // out only when the new thread makes the call.
  ASSERT_EQ(start(t, engine.method_callable(object, "sum")), 0);
  // Joining first makes sure the failure has been printed, and that the thread is done with object
  // before it is freed below.
  engine.call_ok(t, "wait_to_finish");
  const std::vector<std::string> texts = print_texts(engine, "Could not call function 'sum' to start thread");
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find("'FakeObject::sum': Method expected 2 argument(s), but called with 0."),
            std::string::npos);
  engine.free(object);
}

TEST_F(ThreadTest, SafetyChecksCanBeLiftedOnlyOffTheMainThread) {
  Value node = engine.instantiate("Node");
  // The node is put in the running tree because the thread check applies there: without lifting
  // it, set_process from another thread is refused with the "Caller thread can't call" text.
  engine.add_child(engine.root(), node);
  engine.startup();
  Value t = thread();
  engine.call(t, "set_thread_safety_checks_enabled", {Value(false)});
  EXPECT_EQ(print_texts(engine, "This call is forbidden on the main thread.").size(), 1u);
  ASSERT_EQ(start(t, engine.callable([&](const Call &) {
              // Has to come before set_process in the same body, since it lifts the check for the
              // thread that makes the call.
              engine.call_ok(t, "set_thread_safety_checks_enabled", {Value(false)});
              engine.call_ok(node, "set_process", {Value(true)});
              return Value();
            })),
            0);
  engine.call_ok(t, "wait_to_finish");
  EXPECT_TRUE(engine.call_ok(node, "is_processing").as_bool());
  EXPECT_TRUE(print_texts(engine, "Caller thread can't call").empty());
  // Answers for the calling thread, not for the thread that t stands for, so it is true here.
  EXPECT_TRUE(engine.call_ok(t, "is_main_thread").as_bool());
}

TEST_F(ThreadTest, FaultsRemoveTheClassOrFailChosenStarts) {
  engine.faults().no_thread_class = true;
  EXPECT_TRUE(engine.instantiate("Thread").is_nil());
  // Put back before the starts below, which need real Thread objects.
  engine.faults().no_thread_class = false;

  // The index counts starts from 0, so of the three starts below the second one, index 1, fails
  // and the others go ahead.
  engine.faults().thread_start_fails = [](int index) { return index == 1; };
  engine.faults().thread_start_error = 20;
  Value body = engine.callable([](const Call &) { return Value(); });
  Value first = thread(), second = thread(), third = thread();
  EXPECT_EQ(start(first, body), 0);
  // The chosen error code comes back from start unchanged. As second never started, it is left out
  // of the joins at the end.
  EXPECT_EQ(start(second, body), 20);
  EXPECT_FALSE(engine.call_ok(second, "is_started").as_bool());
  EXPECT_EQ(start(third, body), 0);
  engine.call_ok(first, "wait_to_finish");
  engine.call_ok(third, "wait_to_finish");
}

}  // namespace
