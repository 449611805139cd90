// Custom callables: name, calls, thread policy, release on another thread, caught failures.
#include <gtest/gtest.h>

#include "test_classes.h"

namespace bt {
namespace {

using gdx::Callable;
using gdx::Variant;

TEST(CustomCallable, CallsTheFunctionWithItsArgumentsAndHasItsName) {
  Harness h;
  // The lambda returns the sum as an integer, so call(1, 2, 3) gives 6 and a call without
  // arguments skips the loop and gives 0.
  const Callable sum = Callable::custom("Sum.add", [](gdx::Args args) {
    std::int64_t total = 0;
    for (const Variant &v : args) total += v.to_int();
    return Variant(total);
  });
  EXPECT_TRUE(sum.is_valid());
  EXPECT_FALSE(sum.is_null());
  EXPECT_EQ(sum.name().utf8(), "Sum.add");
  EXPECT_EQ(sum.call(1, 2, 3).to_int(), 6);
  EXPECT_EQ(sum.call().to_int(), 0);
  // The engine calls it too, e.g. from a signal.
  const qjhost::Value counter = h.engine().instantiate("Counter");
  std::atomic<std::int64_t> seen{0};
  const Callable handler = Callable::custom("handler", [&](gdx::Args args) {
    seen = args[0].to_int();
    return Variant();
  });
  // The engine side works with its own value type, so the callable is first wrapped in a Variant
  // and then written into as_value through its raw pointer.
  qjhost::Value as_value;
  Variant(handler).assign_to(as_value.raw());
  // A result of 0 means connected. This is an assertion because without the connection the ping
  // below would leave seen at 0.
  ASSERT_EQ(h.engine().connect(counter, "pinged", as_value), 0);
  h.engine().call_ok(counter, "set_count", {qjhost::Value(8)});
  h.engine().call_ok(counter, "ping");
  EXPECT_EQ(seen.load(), 8);
}

TEST(CustomCallable, CreatorOnlyRefusesOtherThreads) {
  Harness h;
  std::atomic<int> runs{0};
  const Callable mine = Callable::custom(
      "mine",
      [&](gdx::Args) {
        ++runs;
        return Variant(1);
      },
      gdx::CallableThreads::creator_only);
  // No thread policy is passed here, and the default lets the worker thread below call it.
  const Callable shared = Callable::custom("shared", [&](gdx::Args) {
    ++runs;
    return Variant(2);
  });
  EXPECT_EQ(mine.call().to_int(), 1);
  Variant from_thread_mine;
  Variant from_thread_shared;
  // Joining at once orders the worker's writes before the checks, so the two plain Variants need
  // no lock.
  std::thread([&] {
    from_thread_mine = mine.call();
    from_thread_shared = shared.call();
  }).join();
  EXPECT_TRUE(from_thread_mine.is_nil());
  EXPECT_EQ(from_thread_shared.to_int(), 2);
  // One run of mine on this thread plus one of shared on the worker makes 2. The refused call came
  // back nil without entering its lambda.
  EXPECT_EQ(runs.load(), 2);
  EXPECT_EQ(h.count_prints("Callable 'mine': refused, called from another thread than the one that made it."),
            1u);
}

// Records the thread its last copy is destroyed on.
struct Witness {
  explicit Witness(std::atomic<std::thread::id> *on) : destroyed_on(on) {}
  ~Witness() { *destroyed_on = std::this_thread::get_id(); }
  std::atomic<std::thread::id> *destroyed_on;
};

TEST(CustomCallable, TheFunctionIsReleasedWhereTheLastCopyGoes) {
  Harness h;
  std::atomic<std::thread::id> destroyed_on{};
  auto witness = std::make_shared<Witness>(&destroyed_on);
  // The optional lets the test drop its copy at a chosen moment. The lambda holds the witness by
  // value, so the witness lives as long as the function does.
  std::optional<Callable> callable =
      Callable::custom("witnessed", [witness](gdx::Args) { return Variant(witness.use_count() > 0); });
  // From here the callable's function alone keeps the witness alive, so its destructor marks the
  // release of the function.
  witness.reset();
  std::thread::id worker_id;
  std::atomic<bool> copied{false};
  std::atomic<bool> main_dropped{false};
  std::thread worker([&] {
    std::optional<Callable> copy = *callable;
    copied = true;
    wait_until([&] { return main_dropped.load(); });
    EXPECT_TRUE(copy->call().booleanize());
    copy.reset();  // the last copy
  });
  // Read before join, because a joined std::thread reports the default id.
  worker_id = worker.get_id();
  ASSERT_TRUE(wait_until([&] { return copied.load(); }));
  callable.reset();
  // A default id means that the destructor has not run yet.
  EXPECT_EQ(destroyed_on.load(), std::thread::id());  // the worker still holds a copy
  main_dropped = true;
  worker.join();
  EXPECT_EQ(destroyed_on.load(), worker_id);
}

TEST(CustomCallable, FailuresAreCaughtAndReported) {
  Harness h;
  // The return type is spelled out because a body that just throws would be deduced as void.
  const Callable bad =
      Callable::custom("Bad.run", [](gdx::Args) -> Variant { throw std::runtime_error("no"); });
  const gdx::CallResult r = bad.call_checked(1);
  EXPECT_TRUE(r.value.is_nil());
  EXPECT_EQ(h.count_prints("Callable 'Bad.run' failed: no"), 1u);
}

TEST(CustomCallable, DeferredCallsRunAtTheNextFlush) {
  Harness h;
  std::vector<std::int64_t> got;
  const Callable later = Callable::custom("later", [&](gdx::Args args) {
    got.push_back(args[0].to_int());
    return Variant();
  });
  later.call_deferred(4);
  // Joining before going on fixes the queue order: 4 from this thread, then 5 from the worker.
  std::thread([&] { later.call_deferred(5); }).join();
  // Queuing runs nothing on either thread. The vector has no lock because it is filled during the
  // flush below.
  EXPECT_TRUE(got.empty());
  h.engine().flush_deferred();
  EXPECT_EQ(got, (std::vector<std::int64_t>{4, 5}));
}

TEST(CustomCallable, AMethodCallableOnAnObject) {
  Harness h;
  const qjhost::Value counter = h.engine().instantiate("Counter");
  const gdx::Object object = Variant::from_raw(counter.raw()).to_object();
  // This callable is bound to an object and a method name instead of a function. Calling it with 3
  // on a fresh counter leaves the count at 3.
  const Callable add(object, GDX_NAME("add"));
  EXPECT_TRUE(add.is_valid());
  add.call(3);
  EXPECT_EQ(h.engine().call_ok(counter, "get_count").as_int(), 3);
}

}  // namespace
}  // namespace bt
