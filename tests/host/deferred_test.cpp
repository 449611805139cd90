// call_deferred and the main MessageQueue: any thread queues, the main thread flushes; calls
// queued during a flush run in it, a nested flush does nothing, calls to gone objects are
// skipped, and failures print the engine's text.
#include <thread>

#include "host_test_support.h"

namespace {

using host_test::FakeEngineTest;
using host_test::print_texts;
using qjhost::Call;
using qjhost::Value;

TEST_F(FakeEngineTest, CallsDeferredFromThreadsRunOnTheMainThreadInOrderPerThread) {
  std::mutex mutex;
  std::vector<std::vector<std::int64_t>> seen(4);
  // The callable sets this before it takes the mutex, possibly from another thread if the test
  // fails, so it has to be atomic.
  std::atomic<bool> off_main{false};
  const std::thread::id main = std::this_thread::get_id();
  Value record = engine.callable([&](const Call &c) {
    if (std::this_thread::get_id() != main) off_main = true;
    std::lock_guard lock(mutex);
    seen[c.args[0].as_int()].push_back(c.args[1].as_int());
    return Value();
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while the threads run. The rest is
    // captured by reference, which holds because the threads are joined before the test ends.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) engine.call(record, "call_deferred", {Value(t), Value(i)});
    });
  }
  // Joining first means all 400 calls are queued before the flush. The order between threads is
  // left open; only the order within one thread is checked.
  for (auto &t : threads) t.join();
  EXPECT_TRUE(seen[0].empty()) << "nothing runs before the flush";
  engine.flush_deferred();
  EXPECT_FALSE(off_main.load());
  for (int t = 0; t < 4; ++t) {
    ASSERT_EQ(seen[t].size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[t][i], i) << "first in, first out per thread";
  }
}

TEST_F(FakeEngineTest, CallsQueuedDuringAFlushRunInItAndANestedFlushDoesNothing) {
  std::vector<std::string> order;
  Value second = engine.callable([&](const Call &) {
    order.push_back("second");
    return Value();
  });
  // first queues second and then tries to flush. If the nested flush ran the queue, "second" would
  // come before "first done"; instead the outer flush picks it up after first returns.
  Value first = engine.callable([&](const Call &) {
    order.push_back("first");
    engine.call(second, "call_deferred");
    engine.flush_deferred();  // nested: returns at once
    order.push_back("first done");
    return Value();
  });
  engine.call_ok(first, "call_deferred");
  engine.flush_deferred();
  EXPECT_EQ(order, (std::vector<std::string>{"first", "first done", "second"}));
}

TEST_F(FakeEngineTest, CallsToGoneTargetsAreSkippedAndObjectlessCustomCallablesRun) {
  Value object = engine.instantiate("FakeObject");
  // sum expects two arguments, so this call would print an error if it ran. The empty print list
  // below therefore shows that it was skipped.
  engine.call_ok(object, "call_deferred", {Value("sum"), Value(1)});
  Value counter = engine.instantiate("FakeCounter");
  // orphan is tied to the object's id and free_standing to no object, so freeing the object stops
  // only the first.
  Value orphan = engine.call_ok(counter, "make_callable", {Value("orphan"), Value(object.object_id())});
  Value free_standing = engine.call_ok(counter, "make_callable", {Value("free standing")});
  engine.call_ok(orphan, "call_deferred", {Value(1)});
  engine.call_ok(free_standing, "call_deferred", {Value(2)});
  // The object goes away while its calls are still waiting, so the check for a live target has to
  // happen at the flush.
  engine.free(object);
  engine.clear_prints();
  fake::clear_events();
  engine.flush_deferred();
  EXPECT_TRUE(print_texts(engine).empty()) << "skipped silently";
  EXPECT_EQ(fake::events(), std::vector<std::string>{"callable:free standing:2"});
}

TEST_F(FakeEngineTest, AFailedDeferredCallPrintsTheEngineText) {
  Value object = engine.instantiate("FakeObject");
  // Queueing succeeds even for an unknown method, hence call_ok. Both errors appear only when the
  // flush makes the calls, and in queue order.
  engine.call_ok(object, "call_deferred", {Value("nope")});
  engine.call_ok(object, "call_deferred", {Value("sum")});
  engine.flush_deferred();
  EXPECT_EQ(print_texts(engine, "deferred"),
            (std::vector<std::string>{"Error calling deferred method: 'FakeObject::nope': Method not found.",
                                      "Error calling deferred method: 'FakeObject::sum': Method expected 2 "
                                      "argument(s), but called with 0."}));
  engine.free(object);
}

TEST_F(FakeEngineTest, FramesFlushTheQueue) {
  int runs = 0;
  Value callable = engine.callable([&](const Call &) {
    ++runs;
    return Value();
  });
  engine.call_ok(callable, "call_deferred");
  engine.frame();
  EXPECT_EQ(runs, 1);
}

}  // namespace

// The count belongs to the name given to make_callable, so three ticks and one tock stay apart. A
// flush does not reset it, and a name that was never queued gives 0.
TEST_F(FakeEngineTest, DeferredCallsAreCountedByTheCallableName) {
  Value counter = engine.instantiate("FakeCounter");
  Value tick = engine.call_ok(counter, "make_callable", {Value("tick")});
  Value tock = engine.call_ok(counter, "make_callable", {Value("tock")});
  for (int i = 0; i < 3; ++i) engine.call_ok(tick, "call_deferred", {Value(i)});
  engine.call_ok(tock, "call_deferred", {Value(0)});
  // Counted when queued, and still counted once run.
  EXPECT_EQ(engine.deferred_calls("tick"), 3u);
  engine.flush_deferred();
  EXPECT_EQ(engine.deferred_calls("tick"), 3u);
  EXPECT_EQ(engine.deferred_calls("tock"), 1u);
  EXPECT_EQ(engine.deferred_calls("nothing"), 0u);
}
