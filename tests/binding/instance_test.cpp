// Instance storage: lookup by id (also racing a release), shared and exclusive binds,
// re-entrant refusal, destruction only once no bind holds the instance.
#include <gtest/gtest.h>

#include "test_classes.h"

namespace bt {
namespace {

using qjhost::Value;

TEST(Instances, FindByIdChecksTheClassAndLife) {
  Harness h;
  Value counter = h.engine().instantiate("Counter");
  const Value node = h.engine().instantiate("Ticker");
  const gdx::ObjectId id = id_of(counter);
  gdx::Instance<Counter> found = gdx::find<Counter>(id);
  ASSERT_TRUE(found);
  EXPECT_TRUE(found.is_alive());
  EXPECT_EQ(found.id(), id);
  EXPECT_EQ(found.share()->get_count(), 0);
  EXPECT_FALSE(gdx::find<Ticker>(id));  // another class
  EXPECT_TRUE(gdx::find<Ticker>(id_of(node)));
  EXPECT_FALSE(gdx::find<Counter>(gdx::ObjectId()));  // no id
  counter = Value();                                  // the last reference: freed
  EXPECT_FALSE(found.is_alive());
  EXPECT_FALSE(found.share());
  EXPECT_FALSE(found.exclusive());
  EXPECT_FALSE(gdx::find<Counter>(id));
  EXPECT_EQ(record().counters_destroyed.load(), 1);
  h.engine().free(node);
}

TEST(Instances, LookupByIdRacingTheRelease) {
  Harness h;
  Value counter = h.engine().instantiate("Counter");
  h.engine().call_ok(counter, "set_count", {Value(5)});
  const gdx::ObjectId id = id_of(counter);
  constexpr int kThreads = 8;
  std::atomic<int> started{0};
  std::atomic<int> bad_reads{0};
  std::atomic<std::int64_t> good_reads{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < kThreads; ++i) {
    readers.emplace_back([&] {
      ++started;
      for (;;) {
        gdx::Instance<Counter> found = gdx::find<Counter>(id);
        gdx::SharedBind<Counter> bind = found.share();
        if (!bind) break;  // gone
        // While the bind holds, the instance has not been destroyed.
        if (bind->get_count() != 5 || record().counters_destroyed.load() != 0) ++bad_reads;
        ++good_reads;
      }
    });
  }
  ASSERT_TRUE(wait_until([&] { return started.load() == kThreads && good_reads.load() > 1000; }));
  counter = Value();  // release on the main thread while the readers run
  for (auto &t : readers) t.join();
  EXPECT_EQ(bad_reads.load(), 0);
  EXPECT_EQ(record().counters_destroyed.load(), 1);
  EXPECT_EQ(gdx::detail::registry_size(), 0u);
}

TEST(Instances, SharedBindsOverlapAcrossThreads) {
  Harness h;
  const Value counter = h.engine().instantiate("Counter");
  const gdx::Instance<Counter> found = gdx::find<Counter>(id_of(counter));
  constexpr int kThreads = 4;
  std::atomic<int> inside{0};
  std::atomic<int> met{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      gdx::SharedBind<Counter> bind = found.share();
      ++inside;
      // Every thread holds its bind at once, or this never holds.
      if (wait_until([&] { return inside.load() == kThreads; })) ++met;
    });
  }
  for (auto &t : threads) t.join();
  EXPECT_EQ(met.load(), kThreads);

  // The same through script calls of a const method from several threads.
  const gdx::Object object = gdx::Variant::from_raw(counter.raw()).to_object();
  std::vector<std::int64_t> most(kThreads);
  threads.clear();
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] { most[i] = object.call(GDX_NAME("meet"), kThreads).to_int(); });
  for (auto &t : threads) t.join();
  for (std::int64_t m : most) EXPECT_EQ(m, kThreads);
}

TEST(Instances, AnExclusiveBindWaitsForSharedOnes) {
  Harness h;
  const Value counter = h.engine().instantiate("Counter");
  const gdx::Instance<Counter> found = gdx::find<Counter>(id_of(counter));
  gdx::detail::InstanceCell *cell = gdx::detail::registry_find(found.id()).get();
  gdx::SharedBind<Counter> reader = found.share();
  std::atomic<bool> reader_released{false};
  std::atomic<bool> writer_saw_release{false};
  std::thread writer([&] {
    gdx::ExclusiveBind<Counter> bind = found.exclusive();
    writer_saw_release = reader_released.load();
    bind->set_count(9);
  });
  // The writer is queued behind the reader (and keeps new readers out).
  ASSERT_TRUE(wait_until([&] {
    std::lock_guard lock(cell->mutex);
    return cell->exclusive_waiting == 1;
  }));
  reader_released = true;
  reader.release();
  writer.join();
  EXPECT_TRUE(writer_saw_release.load());
  EXPECT_EQ(found.share()->get_count(), 9);
}

TEST(Instances, ReentrantExclusiveCallsAreRefusedAndSharedOnesProceed) {
  Harness h;
  qjhost::Engine &e = h.engine();
  const Value counter = e.instantiate("Counter");
  e.call_ok(counter, "set_count", {Value(2)});
  e.clear_prints();
  e.call(counter, "poke_self");  // exclusive, then its own exclusive "add" on the same thread
  EXPECT_EQ(h.count_prints("Counter.add: refused, this thread is already inside a call on this object."), 1u);
  EXPECT_EQ(e.call_ok(counter, "get_count").as_int(), 2);
  EXPECT_EQ(e.call_ok(counter, "read_self").as_int(), 1002);  // shared inside shared: no wait

  // A handle bind nested in a held one behaves the same.
  const gdx::Instance<Counter> found = gdx::find<Counter>(id_of(counter));
  gdx::ExclusiveBind<Counter> outer = found.exclusive();
  ASSERT_TRUE(outer);
  e.clear_prints();
  EXPECT_FALSE(found.exclusive("Counter.nested"));
  EXPECT_EQ(h.count_prints("Counter.nested: refused"), 1u);
  EXPECT_TRUE(found.share());
}

TEST(Instances, DestructionWaitsForBindsOnOtherThreadsAndOnTheFreeingThread) {
  Harness h;
  // Another thread's bind: the free marks the instance gone at once, destroys it on release.
  {
    std::optional<Value> counter = h.engine().instantiate("Counter");
    const gdx::Instance<Counter> found = gdx::find<Counter>(id_of(*counter));
    std::atomic<bool> holding{false};
    std::atomic<bool> may_release{false};
    std::atomic<int> destroyed_while_held{-1};
    std::thread holder([&] {
      gdx::SharedBind<Counter> bind = found.share();
      holding = true;
      wait_until([&] { return may_release.load(); });
      destroyed_while_held = record().counters_destroyed.load();
    });
    ASSERT_TRUE(wait_until([&] { return holding.load(); }));
    std::thread releaser([&] { counter.reset(); });  // blocks in the free until the bind goes
    ASSERT_TRUE(wait_until([&] { return !found.is_alive(); }));
    may_release = true;
    holder.join();
    releaser.join();
    EXPECT_EQ(destroyed_while_held.load(), 0);
    EXPECT_EQ(record().counters_destroyed.load(), 1);
  }
  // The freeing thread's own bind: destruction waits for its release.
  {
    std::optional<Value> counter = h.engine().instantiate("Counter");
    const gdx::Instance<Counter> found = gdx::find<Counter>(id_of(*counter));
    std::thread([&] {
      gdx::SharedBind<Counter> bind = found.share();
      counter.reset();  // the last reference, released under this thread's bind
      EXPECT_FALSE(found.is_alive());
      EXPECT_EQ(record().counters_destroyed.load(), 1);
      bind.release();
      EXPECT_EQ(record().counters_destroyed.load(), 2);
    }).join();
  }
  EXPECT_EQ(record().counters_alive.load(), 0);
}

}  // namespace
}  // namespace bt
