// The two thread spawners: engine threads made through ClassDB and OS threads.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "drivers/godot_threads.h"
#include "drivers/native_threads.h"
#include "drivers/os_thread.h"
#include "drivers/test_queue.h"
#include "drivers/thread_name.h"
#include "gdx/variant.h"
#include "lib/entry.h"
#include "qjhost/host.h"

namespace qj {
namespace {

using testing::EngineTest;
using testing::eventually;

TEST(SpawnErrorText, NamesEachCause) {
  EXPECT_EQ(SpawnError{SpawnError::Os{"Resource temporarily unavailable"}}.text(),
            "the OS refused a thread: Resource temporarily unavailable");
  // The code is printed as a signed decimal: 22 and -3 both come through unchanged.
  EXPECT_EQ(SpawnError{SpawnError::ThreadStart{22}}.text(), "Thread.start() returned error 22");
  EXPECT_EQ(SpawnError{SpawnError::ThreadStart{-3}}.text(), "Thread.start() returned error -3");
  EXPECT_EQ(SpawnError{SpawnError::ThreadClassUnavailable{}}.text(), "Godot's Thread class is unavailable");
}

// --- engine threads ---

struct StartResultCase {
  const char *name;
  // A function, not a ready Variant: the case list is built before any fixture exists, so the
  // value is made in the test body, while the fixture's engine is up.
  std::function<gdx::Variant()> result;
  std::int64_t code;
};

void PrintTo(const StartResultCase &c, std::ostream *out) {
  *out << c.name;
}

class GodotThreadsStartResult : public EngineTest, public ::testing::WithParamInterface<StartResultCase> {};

TEST_P(GodotThreadsStartResult, ReadsAsAnErrorCode) {
  EXPECT_EQ(GodotThreads::start_result_code(GetParam().result()), GetParam().code);
}

// Only an integer counts as a code. Nil, 0.0, false and "0" could all pass for 0, which is
// success, if they were converted, so each must read as 1 instead.
INSTANTIATE_TEST_SUITE_P(
    Cases, GodotThreadsStartResult,
    ::testing::Values(StartResultCase{"Ok", [] { return gdx::Variant(0); }, 0},
                      StartResultCase{"AnError", [] { return gdx::Variant(22); }, 22},
                      StartResultCase{"Nil", [] { return gdx::Variant(); }, 1},
                      StartResultCase{"AFloatZero", [] { return gdx::Variant(0.0); }, 1},
                      StartResultCase{"ABoolFalse", [] { return gdx::Variant(false); }, 1},
                      StartResultCase{"AStringZero", [] { return gdx::Variant("0"); }, 1}),
    [](const ::testing::TestParamInfo<StartResultCase> &info) { return info.param.name; });

// Ten calls in all: two in a row on the main thread, then eight from threads of their own. The
// first one uses up the body, and the other nine must do nothing.
TEST_F(EngineTest, TheThreadCallableRunsItsBodyOnceHoweverOftenAndFromWhereverItIsCalled) {
  std::atomic<int> runs{0};
  const gdx::Callable callable =
      GodotThreads::callable_for("Jobs/Low pool Q worker 0", [&] { runs.fetch_add(1); });
  EXPECT_EQ(callable.name().utf8(), "Jobs/Low pool Q worker 0");

  callable.call();
  callable.call();
  // Holds the callers at a spin until all eight exist, so that their calls overlap as closely as
  // possible instead of running one after another.
  std::atomic<bool> go{false};
  std::vector<std::thread> callers;
  for (int i = 0; i < 8; ++i) {
    callers.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      callable.call();
    });
  }
  go = true;
  // The callers use the callable, the flag and the counter by reference, so they must end before
  // the count is read and before these locals go.
  for (std::thread &caller : callers) caller.join();

  EXPECT_EQ(runs.load(), 1);
}

TEST_F(EngineTest, AnEngineThreadRunsTheBodyAwayFromTheMainThreadAndJoins) {
  std::atomic<bool> ran{false};
  // Not atomic: the thread writes it and the test reads it only after join(), which orders the
  // two.
  std::thread::id body_thread;
  // A baseline taken before the spawn. The last check compares with it, so objects that already
  // existed don't count as leaks of this thread.
  const std::vector<std::string> objects_before = engine.leaked_objects();
  GodotThreads spawner;
  SpawnResult spawned = spawner.spawn("Jobs/High pool Q worker 0", JobPriority::HIGH, [&] {
    body_thread = std::this_thread::get_id();
    ran = true;
  });
  ASSERT_TRUE(spawned.ok()) << spawned.error().text();
  std::unique_ptr<SpawnedThread> thread = spawned.take_thread();

  thread->join();
  EXPECT_TRUE(ran);
  EXPECT_NE(body_thread, main_thread);
  thread->join();  // spent: returns at once, and the engine hears no second wait
  EXPECT_TRUE(errors_containing("wait").empty());
  // The handle goes before the comparison, so that nothing it owns is still alive when the objects
  // are listed.
  thread.reset();
  EXPECT_EQ(engine.leaked_objects(), objects_before);
}

// The engine's thread priorities are the queue priorities' values: LOW 0, NORMAL 1, HIGH 2.
TEST_F(EngineTest, AnEngineThreadStartsAtTheQueuesPriority) {
  GodotThreads spawner;
  std::vector<std::unique_ptr<SpawnedThread>> threads;
  // Neither ascending nor descending, so the expected {2, 0, 1} shows that each thread got its own
  // priority, in the order of the spawn calls.
  for (JobPriority priority : {JobPriority::HIGH, JobPriority::LOW, JobPriority::NORMAL}) {
    SpawnResult spawned = spawner.spawn("Jobs/priority", priority, [] {});
    ASSERT_TRUE(spawned.ok()) << spawned.error().text();
    threads.push_back(spawned.take_thread());
  }
  for (auto &thread : threads) thread->join();
  EXPECT_EQ(engine.thread_start_priorities(), (std::vector<std::int64_t>{2, 0, 1}));
}

struct RefusedCase {
  const char *name;
  // True takes the Thread class away; false leaves it, so that the spawn gets as far as start()
  // and is refused there.
  bool no_thread_class;
  std::string text;
};

void PrintTo(const RefusedCase &c, std::ostream *out) {
  *out << c.name;
}

class GodotThreadsRefused : public EngineTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(GodotThreadsRefused, ReleasesTheBodyUnrun) {
  const RefusedCase &c = GetParam();
  engine.faults().no_thread_class = c.no_thread_class;
  // Set in both cases. With the class missing as well, the expected text still names the class,
  // because there is no object on which to call start().
  engine.faults().thread_start_fails = [](int) { return true; };
  engine.faults().thread_start_error = 22;
  std::atomic<bool> ran{false};
  // The body's capture takes over this only strong reference, so the weak one expires exactly when
  // the last copy of the body is destroyed.
  auto held = std::make_shared<int>(0);
  std::weak_ptr<int> body_state = held;
  const std::vector<std::string> objects_before = engine.leaked_objects();

  SpawnResult spawned =
      GodotThreads().spawn("t", JobPriority::NORMAL, [&ran, held = std::move(held)] { ran = true; });

  ASSERT_FALSE(spawned.ok());
  EXPECT_EQ(spawned.error().text(), c.text);
  EXPECT_TRUE(body_state.expired());  // released, not kept by a callable the engine holds
  // Gives a call that was deferred by mistake a frame to run in before the flag is checked.
  engine.frames(1);
  EXPECT_FALSE(ran);
  EXPECT_EQ(engine.leaked_objects(), objects_before);  // the Thread object went too
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GodotThreadsRefused,
    ::testing::Values(RefusedCase{"NoThreadClass", true, "Godot's Thread class is unavailable"},
                      RefusedCase{"StartRefused", false, "Thread.start() returned error 22"}),
    [](const ::testing::TestParamInfo<RefusedCase> &info) { return info.param.name; });

// --- operating-system threads ---

struct OsNameCase {
  const char *name;
  std::string full;
  std::string kept;
};

void PrintTo(const OsNameCase &c, std::ostream *out) {
  *out << c.name;
}

// The cut that fits a name into Linux's 15 bytes.
class Utf8Prefix : public ::testing::TestWithParam<OsNameCase> {};

// A plain cut after byte 15 could keep the first byte of a longer character and leave invalid
// UTF-8. The kept text may therefore be shorter: 14 bytes before a two-byte character that starts
// at offset 14.
TEST_P(Utf8Prefix, KeepsFifteenBytesWithoutSplittingACharacter) {
  const OsNameCase &c = GetParam();
  EXPECT_EQ(platform::utf8_prefix(c.full, 15), c.kept);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Prefix,
    ::testing::Values(OsNameCase{"Short", "lane 0", "lane 0"},
                      OsNameCase{"Exactly15", "123456789012345", "123456789012345"},
                      OsNameCase{"PoolWorker", "Jobs/Normal pool Q1 worker 0", "Jobs/Normal poo"},
                      // "é" is two bytes, at bytes 14 and 15: the whole character goes.
                      OsNameCase{"CutBeforeATwoByteCharacter", "12345678901234\xC3\xA9xyz", "12345678901234"},
                      // "€" is three bytes, at bytes 13 to 15.
                      OsNameCase{"CutBeforeAThreeByteCharacter", "1234567890123\xE2\x82\xACxyz",
                                 "1234567890123"}),
    [](const ::testing::TestParamInfo<OsNameCase> &info) { return info.param.name; });

TEST(NativeThreadsSpawn, NamesTheOsThreadAndJoinsABodyThatHasReturned) {
  std::atomic<bool> ran{false};
  std::string os_name;
  SpawnResult spawned = NativeThreads().spawn("Jobs/Low pool Q2 worker 3", JobPriority::HIGH, [&] {
    // Written before the atomic flag is set, so a test that has seen the flag can read the string
    // without a lock.
    os_name = testing::current_os_thread_name();
    ran = true;
  });
  ASSERT_TRUE(spawned.ok());
  ASSERT_TRUE(eventually([&] { return ran.load(); }));
  std::unique_ptr<SpawnedThread> thread = spawned.take_thread();
  thread->join();
  // Windows keeps the whole name; Linux its first 15 bytes.
  EXPECT_EQ(os_name, testing::kOsCutsThreadNames ? "Jobs/Low pool Q" : "Jobs/Low pool Q2 worker 3");
  thread->join();  // spent: returns at once
}

TEST(NativeThreadsSpawn, AThreadReleasedWithoutAJoinKeepsRunning) {
  // The flags and the end marker live outside the inner block because the thread goes on using
  // them after its SpawnResult is gone.
  std::atomic<bool> release{false};
  std::atomic<bool> finished{false};
  std::optional<testing::OsThreadEnd> end;  // set by the thread before it waits
  {
    // The thread is never taken out of the result, so the end of this block lets it go while its
    // body is still spinning.
    SpawnResult spawned = NativeThreads().spawn("detached", JobPriority::LOW, [&] {
      end = testing::OsThreadEnd::of_current_thread();
      while (!release.load()) std::this_thread::yield();
      finished = true;
    });
    ASSERT_TRUE(spawned.ok());
  }
  release = true;
  // Once this flag is seen, the marker is set too, since the body assigns it first; only then may
  // it be dereferenced.
  ASSERT_TRUE(eventually([&] { return finished.load(); }));
  // Ended for good before the process exits, and joined as the library's deinitialization joins it.
  EXPECT_TRUE(end->wait());
  NativeThreads::join_let_go();
  EXPECT_EQ(NativeThreads::let_go_count(), 0u);
}

// A thread let go used to be detached for good: under MinGW's thread runtime a process exit that
// raced its end could hang. The library's last deinitialization joins it now.
TEST(NativeThreadsSpawn, AThreadLetGoIsJoinedAtTheLibrarysLastDeinitialization) {
  qjhost::Engine engine;
  engine.load_entry(&quelt_jobs_library_init);
  engine.initialize();
  std::atomic<bool> release{false};
  {
    SpawnResult spawned = NativeThreads().spawn("let go", JobPriority::LOW, [&] {
      while (!release.load()) std::this_thread::yield();
    });
    ASSERT_TRUE(spawned.ok());
  }
  // Exactly one holds only if earlier tests left none behind, which is why the test above empties
  // the list itself.
  EXPECT_EQ(NativeThreads::let_go_count(), 1u);
  // Must come before deinitialize(): that call joins the thread, whose body spins until this flag
  // is set, so the other order would never return.
  release = true;
  engine.deinitialize();
  EXPECT_EQ(NativeThreads::let_go_count(), 0u);
}

}  // namespace
}  // namespace qj
