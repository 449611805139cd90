// Performance's custom monitors and Time's ticks, with the engine's texts (confirmed on the 4.6
// engine oracle), and the host's check of singletons left on freed objects.
#include <gtest/gtest-spi.h>

#include <atomic>
#include <thread>
#include <vector>

#include "host_test_support.h"

namespace {

using host_test::FakeEngineTest;
using host_test::print_texts;
using qjhost::Call;
using qjhost::Value;

// Makes a StringName value, the type in which monitor and singleton names are passed here. In
// printed arrays it appears as &"cat/a".
Value name(const char *text) {
  return Value::string_name(text);
}

TEST_F(FakeEngineTest, CustomMonitorsAndTheirErrors) {
  Value performance = engine.singleton("Performance");
  int calls = 0;
  // The callable counts its calls through a reference to a local variable, so it must not be
  // called after the test body ends.
  Value monitor = engine.callable([&](const Call &c) {
    ++calls;
    // Without arguments the result is 42. With two, the first is weighted by ten so that their
    // order shows: 3 and 4 give 34, swapped they would give 43.
    return Value(c.args.empty() ? 42.0 : c.args[0].as_float() * 10 + c.args[1].as_float());
  });
  EXPECT_FALSE(engine.call_ok(performance, "has_custom_monitor", {name("cat/a")}).as_bool());
  engine.call_ok(performance, "add_custom_monitor", {name("cat/a"), monitor});
  EXPECT_EQ(calls, 0) << "adding does not call the callable";
  // An id can be taken only once: the second add prints an error, and the monitor registered first
  // stays in place.
  engine.call_ok(performance, "add_custom_monitor", {name("cat/a"), monitor});
  EXPECT_EQ(print_texts(engine), std::vector<std::string>{"Custom monitor with id 'cat/a' already exists."});
  EXPECT_EQ(engine.call_ok(performance, "get_custom_monitor", {name("cat/a")}).as_float(), 42.0);
  Value args = Value::array();
  args.push_back(Value(3));
  args.push_back(Value(4));
  // The array supplies the arguments for each call of the callable, and the last value is the
  // monitor's type.
  engine.call_ok(performance, "add_custom_monitor", {name("cat/args"), monitor, args, Value(2)});
  EXPECT_EQ(engine.call_ok(performance, "get_custom_monitor", {name("cat/args")}).as_float(), 34.0);
  // A plain String finds the monitor that was added under a StringName.
  EXPECT_TRUE(engine.call_ok(performance, "has_custom_monitor", {Value("cat/args")}).as_bool());
  EXPECT_EQ(engine.call_ok(performance, "get_custom_monitor_names").to_string(),
            "[&\"cat/a\", &\"cat/args\"]");
  // Types are listed in the same order as the names: 0 for cat/a, which was added without a type,
  // and 2 for cat/args.
  EXPECT_EQ(engine.call_ok(performance, "get_custom_monitor_types").to_string(), "[0, 2]");
  engine.clear_prints();
  EXPECT_TRUE(engine.call_ok(performance, "get_custom_monitor", {name("cat/none")}).is_nil());
  engine.call_ok(performance, "remove_custom_monitor", {name("cat/none")});
  // Reading and removing an unknown monitor print the same text, so two equal lines are expected,
  // one from each call.
  EXPECT_EQ(print_texts(engine),
            (std::vector<std::string>{"Custom monitor with id 'cat/none' doesn't exist.",
                                      "Custom monitor with id 'cat/none' doesn't exist."}));
  const std::int64_t before = engine.call_ok(performance, "get_monitor_modification_time").as_int();
  // Moves the clock between the two readings of the modification time, so that the removal falls
  // at a later tick than the first reading.
  engine.advance_ticks_usec(5);
  engine.call_ok(performance, "remove_custom_monitor", {name("cat/a")});
  EXPECT_NE(engine.call_ok(performance, "get_monitor_modification_time").as_int(), before);
  EXPECT_EQ(engine.call_ok(performance, "get_custom_monitor_names").to_string(), "[&\"cat/args\"]");
  // Removed while calls still exists, since the callable refers to it.
  engine.call_ok(performance, "remove_custom_monitor", {name("cat/args")});
}

TEST_F(FakeEngineTest, AFailingMonitorCallIsReportedWithTheCallError) {
  Value performance = engine.singleton("Performance");
  Value node = engine.instantiate("Node");
  // The callable is made while the node is alive and the node is freed afterwards, so the monitor
  // is registered with a target that no longer exists.
  const Value dead = engine.method_callable(node, "get_name");
  engine.free(node);
  engine.call_ok(performance, "add_custom_monitor", {name("cat/dead"), dead});
  // The add itself succeeds; the dead target only shows when the monitor is read, which gives nil
  // and an error naming the monitor, the method and the reason.
  EXPECT_TRUE(engine.call_ok(performance, "get_custom_monitor", {name("cat/dead")}).is_nil());
  EXPECT_EQ(print_texts(engine, "custom monitor"),
            std::vector<std::string>{
                "Error calling from custom monitor 'cat/dead' to callable: 'get_name': Instance is null"});
  engine.call_ok(performance, "remove_custom_monitor", {name("cat/dead")});
}

// Nobody reads a monitor without a debugger; with one, every frame's end reads all of them on
// the main thread (the engine polls at most once a second: every frame is the stricter test).
TEST_F(FakeEngineTest, ADebuggerReadsEveryMonitorAtTheEndOfEachFrame) {
  Value performance = engine.singleton("Performance");
  int calls = 0;
  std::thread::id reader;
  engine.call_ok(performance, "add_custom_monitor", {name("cat/a"), engine.callable([&](const Call &) {
                                                       ++calls;
                                                       reader = std::this_thread::get_id();
                                                       return Value(1);
                                                     })});
  // Three frames without a debugger must leave the count at 0, so the 3 expected later comes
  // entirely from the second run.
  engine.frames(3);
  EXPECT_EQ(calls, 0);
  engine.set_debugger_polls_monitors(true);
  engine.frames(3);
  EXPECT_EQ(calls, 3);
  // The callable stored the id of the thread it ran on; it must be the thread that drives the
  // frames.
  EXPECT_EQ(reader, std::this_thread::get_id());
  engine.call_ok(performance, "remove_custom_monitor", {name("cat/a")});
}

// The engine's table has no lock: the host fails a test that reaches it from another thread,
// where the engine would race.
TEST_F(FakeEngineTest, CustomMonitorsUsedOffTheMainThreadFailTheTest) {
  Value performance = engine.singleton("Performance");
  const Value monitor = engine.callable([](const Call &) { return Value(1); });
  // The methods that only read are listed beside those that change the table, because reading from
  // another thread is refused as well.
  const std::vector<std::pair<const char *, std::vector<Value>>> calls{
      {"add_custom_monitor", {name("cat/off"), monitor}},
      {"has_custom_monitor", {name("cat/off")}},
      {"get_custom_monitor", {name("cat/off")}},
      {"remove_custom_monitor", {name("cat/off")}},
      {"get_custom_monitor_names", {}},
      {"get_monitor_modification_time", {}},
  };
  for (const auto &call : calls) {
    SCOPED_TRACE(call.first);
    // The variant for all threads is needed because the failure is raised on the other thread. It
    // expects exactly one non-fatal failure containing the text, and the join makes sure that
    // failure has happened before the check.
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(
        {
          std::thread other([&] { engine.call(performance, call.first, call.second); });
          other.join();
        },
        "was called off the main thread");
  }
  EXPECT_FALSE(engine.call_ok(performance, "has_custom_monitor", {name("cat/off")}).as_bool())
      << "the call from the other thread changed nothing";
}

// The engine's ticks move between two changes; a test that holds the clock still must still see
// each change.
TEST_F(FakeEngineTest, EachMonitorChangeMovesTheModificationTimeUnderAClockHeldStill) {
  Value performance = engine.singleton("Performance");
  engine.set_ticks_usec(1'000);
  // Starts with the time before any change, so that the first pass of the loop already has a
  // previous value to compare with.
  std::vector<std::int64_t> seen{engine.call_ok(performance, "get_monitor_modification_time").as_int()};
  const Value monitor = engine.callable([](const Call &) { return Value(1); });
  // Covers both kinds of change and ends with an add, so the monitor is still registered for the
  // duplicate add below.
  for (const bool add : {true, false, true}) {
    const char *method = add ? "add_custom_monitor" : "remove_custom_monitor";
    engine.call_ok(
        performance, method,
        add ? std::vector<Value>{name("cat/still"), monitor} : std::vector<Value>{name("cat/still")});
    seen.push_back(engine.call_ok(performance, "get_monitor_modification_time").as_int());
    // The clock stays at 1000 throughout, so each rise has to come from the change itself. It must
    // be strict, since an equal value would hide the change from a script comparing times.
    EXPECT_GT(seen.back(), seen[seen.size() - 2]) << method;
  }
  // Only a change of the table moves it (tests/conformance/probes/monitor_modification_time.gd).
  engine.call_ok(performance, "add_custom_monitor", {name("cat/still"), monitor});
  // Like the duplicate add above, removing an unknown name is refused and changes nothing, so the
  // time must equal the last one seen.
  engine.call_ok(performance, "remove_custom_monitor", {name("cat/none")});
  EXPECT_EQ(engine.call_ok(performance, "get_monitor_modification_time").as_int(), seen.back());
  engine.call_ok(performance, "remove_custom_monitor", {name("cat/still")});
}

TEST_F(FakeEngineTest, AdvancesFromSeveralThreadsAllCount) {
  // Setting the ticks stops the real clock, so the final value consists of the advances alone.
  engine.set_ticks_usec(0);
  constexpr int kThreads = 4;
  constexpr int kAdvances = 20'000;
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      // All start together, so that the advances overlap.
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      // An advance lost between overlapping threads would leave the total below 4 x 20000 = 80000.
      for (int i = 0; i < kAdvances; ++i) engine.advance_ticks_usec(1);
    });
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(engine.call_ok(engine.singleton("Time"), "get_ticks_usec").as_int(), kThreads * kAdvances);
}

TEST_F(FakeEngineTest, TicksRunFromTheStartUntilATestSetsThem) {
  Value time = engine.singleton("Time");
  const std::int64_t first = engine.call_ok(time, "get_ticks_usec").as_int();
  EXPECT_GT(first, 0);
  // Two reads of the running clock can fall within the same microsecond, so equality is allowed.
  EXPECT_GE(engine.call_ok(time, "get_ticks_usec").as_int(), first);
  engine.set_ticks_usec(5'000'000);
  // From here on the clock stands still, which makes exact comparisons possible.
  EXPECT_EQ(engine.call_ok(time, "get_ticks_usec").as_int(), 5'000'000);
  engine.advance_ticks_usec(2'500);
  EXPECT_EQ(engine.call_ok(time, "get_ticks_usec").as_int(), 5'002'500);
  std::int64_t msec = 0;
  // Reads from a second thread to show that the set time applies there too. The join has to come
  // before msec is read.
  std::thread other([&] { msec = engine.call_ok(time, "get_ticks_msec").as_int(); });
  other.join();
  // 5002500 microseconds are 5002.5 milliseconds, and the half is dropped.
  EXPECT_EQ(msec, 5'002);
}

TEST_F(FakeEngineTest, ASingletonLeftOnAFreedObjectIsNamed) {
  Value node = engine.instantiate("Node");
  // A Node is not reference counted, so registering it does not keep it alive.
  engine.call_ok(engine.singleton("Engine"), "register_singleton", {name("Left"), node});
  EXPECT_TRUE(engine.singletons_on_freed_objects().empty());
  engine.free(node);
  // The entry outlives its object. The same query was empty while the node was alive, so it is the
  // free that puts the name on the list.
  EXPECT_EQ(engine.singletons_on_freed_objects(), std::vector<std::string>{"Left"});
  EXPECT_TRUE(engine.has_singleton("Left")) << "the engine itself never notices";
  // Unregistering works by name even though the object is gone, and it takes the entry off the
  // list.
  engine.call_ok(engine.singleton("Engine"), "unregister_singleton", {name("Left")});
  EXPECT_TRUE(engine.singletons_on_freed_objects().empty());
}

}  // namespace
