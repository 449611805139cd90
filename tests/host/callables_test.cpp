// Callables: method callables and dead objects, the extension's custom callables (validity,
// name, userdata, one free on whichever thread drops the last copy), bind(), host callables.
#include <thread>

#include "host_test_support.h"

namespace {

using host_test::eventually;
using host_test::FakeEngineTest;
using host_test::print_texts;
using qjhost::Call;
using qjhost::Value;

// Checks what a callable does while its target is valid, once the target is gone or reported
// invalid, and when its last copy is dropped. Calls that must succeed go through call_ok, while
// expected failures go through call so that the error can be read. Custom callables come from
// FakeCounter's make_callable, and the fake namespace holds the switches and counters shared with
// that extension.
TEST_F(FakeEngineTest, MethodCallablesGoInvalidWithTheirObject) {
  Value object = engine.instantiate("FakeObject");
  Value callable = engine.method_callable(object, "sum");
  EXPECT_TRUE(engine.call_ok(callable, "is_valid").as_bool());
  EXPECT_EQ(engine.call_ok(callable, "call", {Value(1), Value(2)}).as_int(), 3);
  EXPECT_EQ(callable.to_string(), "FakeObject::sum");
  // A live object is not enough: a name it has no method for also makes the callable invalid.
  EXPECT_FALSE(engine.call_ok(engine.method_callable(object, "missing"), "is_valid").as_bool());

  engine.free(object);
  EXPECT_FALSE(engine.call_ok(callable, "is_valid").as_bool());
  // Invalid is not the same as null: the callable still holds its object id and method name, which
  // is why the id can be read and the text becomes null::sum.
  EXPECT_FALSE(engine.call_ok(callable, "is_null").as_bool());
  EXPECT_FALSE(engine.call_ok(callable, "get_object").object_alive());
  EXPECT_EQ(engine.call_ok(callable, "get_object_id").as_int(),
            static_cast<std::int64_t>(object.object_id()));
  EXPECT_EQ(callable.to_string(), "null::sum");
  EXPECT_EQ(engine.call(callable, "call").error.error, QGD_CALL_ERROR_INSTANCE_IS_NULL);
}

TEST_F(FakeEngineTest, CustomCallablesFollowTheExtensionsCallbacks) {
  Value counter = engine.instantiate("FakeCounter");
  Value callable = engine.call_ok(counter, "make_callable", {Value("adder")});
  EXPECT_EQ(callable.to_string(), "adder") << "to_string_func gives the name";
  EXPECT_TRUE(engine.call_ok(callable, "is_custom").as_bool());
  EXPECT_EQ(engine.call_ok(callable, "call", {Value(2), Value(3)}).as_int(), 5);
  EXPECT_EQ(engine.call_ok(counter, "callable_name", {callable}).as_string(), "adder") << "userdata by token";
  // A host callable does not belong to the extension, so the lookup finds no userdata and gives
  // the placeholder name.
  EXPECT_EQ(engine.call_ok(counter, "callable_name", {engine.callable([](const Call &) { return Value(); })})
                .as_string(),
            "<none>");

  fake::config().callables_valid = false;
  EXPECT_FALSE(engine.call_ok(callable, "is_valid").as_bool());
  EXPECT_EQ(engine.call(callable, "call").error.error, QGD_CALL_ERROR_INSTANCE_IS_NULL);
  fake::config().callables_valid = true;

  engine.call(callable, "get_method");
  EXPECT_EQ(print_texts(engine, "Can't get method on CallableCustom \"adder\".").size(), 1u);
  // Assigning nil drops the last copy, which makes the extension free its userdata.
  callable = Value();
  EXPECT_EQ(fake::counters().callables_freed.load(), 1);
}

TEST_F(FakeEngineTest, CustomCallableIsFreedOnceByTheThreadThatDropsTheLastCopy) {
  Value counter = engine.instantiate("FakeCounter");
  for (int round = 0; round < 10; ++round) {
    Value callable = engine.call_ok(counter, "make_callable", {Value("shared")});
    std::vector<std::thread> threads;
    std::atomic<int> started{0};
    std::atomic<bool> main_dropped{false};
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, copy = callable]() mutable {
        started.fetch_add(1);
        for (int i = 0; i < 50; ++i) {
          Value more = copy;
          engine.call(more, "call", {Value(i)});
        }
        while (!main_dropped.load()) std::this_thread::yield();
        copy = Value();  // one of these is the last copy
      });
    }
    ASSERT_TRUE(eventually([&] { return started.load() == 4; }));
    // The order matters: with the flag set first, the workers could all finish while the main
    // thread still held a copy, and the free would land here.
    callable = Value();
    main_dropped = true;
    for (auto &t : threads) t.join();
  }
  // Ten rounds make ten callables, so ten frees in total however many copies were made.
  EXPECT_EQ(fake::counters().callables_freed.load(), 10);
  EXPECT_NE(fake::counters().last_free_thread.load(), fake::this_thread_hash());
}

TEST_F(FakeEngineTest, BindAppendsAfterTheCallersArgumentsAndMatchesItsBase) {
  std::vector<std::string> calls;
  Value log = engine.callable(
      [&calls](const Call &c) {
        std::string line;
        for (const Value &a : c.args) line += a.to_string() + " ";
        calls.push_back(line);
        return Value();
      },
      "log");
  Value bound = engine.call_ok(log, "bind", {Value("b1")});
  Value twice = engine.call_ok(bound, "bind", {Value("b2")});
  engine.call_ok(twice, "call", {Value("caller")});
  // twice adds b2 after caller and hands both to bound, which adds b1, so log receives caller, b2,
  // b1.
  EXPECT_EQ(calls, std::vector<std::string>{"caller b2 b1 "}) << "chains read right to left";
  EXPECT_EQ(engine.call_ok(twice, "get_bound_arguments").to_string(), "[\"b2\", \"b1\"]");
  EXPECT_EQ(bound.to_string(), "log");

  Value node = engine.instantiate("Node");
  EXPECT_EQ(engine.connect(node, "renamed", bound), 0);
  EXPECT_TRUE(engine.call_ok(node, "is_connected", {Value("renamed"), log}).as_bool())
      << "a bound callable matches its base in connection lookups";
  engine.call_ok(node, "disconnect", {Value("renamed"), log});
  EXPECT_FALSE(engine.call_ok(node, "is_connected", {Value("renamed"), bound}).as_bool());
  engine.free(node);
}

TEST_F(FakeEngineTest, HostCallablesRunOnAnyThread) {
  std::atomic<int> runs{0};
  // The lambda runs on the calling thread, so the count is atomic; four threads with 100 calls
  // each give 400.
  Value callable = engine.callable([&runs](const Call &c) {
    runs.fetch_add(1);
    return Value(c.args.size());
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, copy = callable] {
      for (int i = 0; i < 100; ++i)
        EXPECT_EQ(engine.call(copy, "call", {Value(1), Value(2)}).value.as_int(), 2);
    });
  }
  for (auto &t : threads) t.join();
  EXPECT_EQ(runs.load(), 400);
}

}  // namespace
