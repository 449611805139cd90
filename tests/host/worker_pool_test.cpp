// The WorkerThreadPool singleton: ids, pool threads, waits and their errors, the deadlock guard,
// collaborative waits, the low-priority cap and the check that every task is waited for once.
#include <gtest/gtest-spi.h>

#include <thread>

#include "host_test_support.h"

namespace {

using host_test::eventually;
using host_test::FakeEngineTest;
using host_test::print_texts;
using qjhost::Call;
using qjhost::Value;

// Drives the WorkerThreadPool singleton through engine calls, as a script would. Tests submit
// callables, which run on pool threads and report back through atomics captured by reference, so a
// test has to wait for its tasks before those locals go out of scope. Each task must be waited for
// exactly once: a second wait and a task left unwaited are both raised as test failures by the
// host. The later tests cover that check itself and the mode in which add_task runs the task
// directly.
class PoolTest : public FakeEngineTest {
 protected:
  std::int64_t add(const Value &callable, bool high = false, const char *description = "") {
    return engine.call_ok(pool(), "add_task", {callable, Value(high), Value(description)}).as_int();
  }
  std::int64_t wait(std::int64_t id) {
    return engine.call_ok(pool(), "wait_for_task_completion", {Value(id)}).as_int();
  }
  bool completed(std::int64_t id) {
    return engine.call_ok(pool(), "is_task_completed", {Value(id)}).as_bool();
  }
  Value pool() { return engine.singleton("WorkerThreadPool"); }
};

TEST_F(PoolTest, TasksRunOnPoolThreadsAndAreWaitedOnce) {
  std::atomic<int> runs{0};
  // Begins true and can only be cleared, so a single run on the main thread is enough to fail the
  // check.
  std::atomic<bool> off_main{true};
  const auto main = std::this_thread::get_id();
  Value body = engine.callable([&](const Call &c) {
    if (std::this_thread::get_id() == main) off_main = false;
    EXPECT_TRUE(c.args.empty());
    runs.fetch_add(1);
    return Value();
  });
  EXPECT_EQ(add(body), 1) << "ids start at 1";
  EXPECT_EQ(add(body), 2);
  EXPECT_EQ(wait(1), 0);
  EXPECT_EQ(wait(2), 0);
  EXPECT_EQ(runs.load(), 2);
  EXPECT_TRUE(off_main.load());

  // Drops earlier output so the three messages compared below come from the repeated wait and the
  // two completion queries alone.
  engine.clear_prints();
  std::int64_t second_wait = 0;
  // The host raises a test failure of its own on a repeated wait; the macro absorbs it, and the
  // call still returns an error code.
  EXPECT_NONFATAL_FAILURE(second_wait = wait(2), "WorkerThreadPool task waited twice: 2");
  EXPECT_EQ(second_wait, 31) << "waiting twice";
  // Once waited for, an id is forgotten, so task 2 is as unknown as 77, which was never issued.
  EXPECT_FALSE(completed(2));
  EXPECT_FALSE(completed(77));
  EXPECT_EQ(print_texts(engine),
            (std::vector<std::string>{"Invalid Task ID", "Invalid Task ID", "Invalid Task ID"}));
  EXPECT_EQ(engine.never_waited_tasks(), 0u);
}

TEST_F(PoolTest, TheMainThreadBlocksUntilTheTaskIsDone) {
  std::atomic<bool> started{false}, release{false}, finished{false};
  const std::int64_t id = add(engine.callable([&](const Call &) {
    started = true;
    while (!release.load()) std::this_thread::yield();
    finished = true;
    return Value();
  }));
  // The main thread is about to block in wait, so another thread has to release the task. A wait
  // that returned too early would find finished still false.
  std::thread releaser([&] {
    while (!started.load()) std::this_thread::yield();
    release = true;
  });
  EXPECT_EQ(wait(id), 0);
  EXPECT_TRUE(finished.load());
  releaser.join();
}

TEST_F(PoolTest, WaitingOnItselfOrAnOlderTaskIsBusyAndANewerOneIsCollaborative) {
  std::atomic<std::int64_t> own_wait{-1}, older_wait{-1}, newer_wait{-1}, caller{0};
  std::atomic<bool> inner_ran{false};
  Value inner = engine.callable([&](const Call &) {
    inner_ran = true;
    return Value();
  });
  const std::int64_t older = add(engine.callable([](const Call &) { return Value(); }));
  ASSERT_EQ(wait(older), 0);
  // Added before outer and deliberately not waited for yet, so that outer meets a task with a
  // lower id than its own.
  const std::int64_t older_pending = add(engine.callable([](const Call &) { return Value(); }));
  const std::int64_t outer = add(engine.callable([&](const Call &) {
    // The task asks the pool for its id, because outer is not assigned until add returns and the
    // task may already be running by then.
    const std::int64_t me = engine.call_ok(pool(), "get_caller_task_id").as_int();
    caller = me;
    own_wait = engine.call_ok(pool(), "wait_for_task_completion", {Value(me)}).as_int();
    older_wait = engine.call_ok(pool(), "wait_for_task_completion", {Value(older_pending)}).as_int();
    // Submitted from inside the running task, which gives it a higher id than outer; waiting for
    // it is therefore allowed and returns 0.
    const std::int64_t newer = engine.call_ok(pool(), "add_task", {inner}).as_int();
    newer_wait = engine.call_ok(pool(), "wait_for_task_completion", {Value(newer)}).as_int();
    return Value();
  }));
  ASSERT_EQ(wait(outer), 0);
  EXPECT_EQ(caller.load(), outer);
  EXPECT_EQ(own_wait.load(), 44);
  EXPECT_EQ(older_wait.load(), 44);
  EXPECT_EQ(newer_wait.load(), 0);
  EXPECT_TRUE(inner_ran.load());
  // The refused wait inside outer did not use up this task, so it still has to be waited for here.
  EXPECT_EQ(wait(older_pending), 0);
  EXPECT_EQ(engine.call_ok(pool(), "get_caller_task_id").as_int(), -1) << "not a pool thread";
}

TEST_F(PoolTest, HighPriorityTasksBypassTheLowPriorityCap) {
  // Two more tasks than hardware threads, so low-priority work alone could fill a pool of that
  // size. The max covers hardware_concurrency() returning 0; with 8 threads this gives 10
  // blockers.
  const int blockers = static_cast<int>(std::max(2u, std::thread::hardware_concurrency())) + 2;
  std::atomic<bool> release{false};
  std::atomic<int> low_started{0};
  Value blocking = engine.callable([&](const Call &) {
    low_started.fetch_add(1);
    while (!release.load()) std::this_thread::yield();
    return Value();
  });
  std::vector<std::int64_t> ids;
  for (int i = 0; i < blockers; ++i) ids.push_back(add(blocking));
  ASSERT_TRUE(eventually([&] { return low_started.load() >= 1; }));
  std::atomic<bool> high_ran{false};
  const std::int64_t high = add(engine.callable([&](const Call &) {
    high_ran = true;
    return Value();
  }),
                                true);
  EXPECT_TRUE(eventually([&] { return high_ran.load(); }))
      << "a high-priority task runs while low ones block";
  // With 10 blockers, fewer than 9 may have started, so at least two are still being held back.
  EXPECT_LT(low_started.load(), blockers - 1) << "the cap kept low-priority tasks from every thread";
  // The release has to come before the waits, because the blockers spin until they see it.
  release = true;
  for (std::int64_t id : ids) EXPECT_EQ(wait(id), 0);
  EXPECT_EQ(wait(high), 0);
  EXPECT_EQ(low_started.load(), blockers);
}

// An Engine whose pool finishes one task that nobody waits for.
void engine_with_an_unwaited_task() {
  // A separate engine, so that its whole life, including its destruction, falls inside the macro
  // that expects the failure.
  qjhost::Engine engine;
  Value pool = engine.singleton("WorkerThreadPool");
  Value body = engine.callable([](const Call &) { return Value(); });
  const std::int64_t waited = engine.call_ok(pool, "add_task", {body, Value(false), Value("kept")}).as_int();
  const std::int64_t orphan =
      engine.call_ok(pool, "add_task", {body, Value(false), Value("orphan")}).as_int();
  EXPECT_EQ(engine.call_ok(pool, "wait_for_task_completion", {Value(waited)}).as_int(), 0);
  // Polls for completion instead of waiting, since a wait would count and the orphan would no
  // longer be one.
  ASSERT_TRUE(
      eventually([&] { return engine.call_ok(pool, "is_task_completed", {Value(orphan)}).as_bool(); }));
  EXPECT_EQ(engine.never_waited_tasks(), 1u);
}

TEST(PoolCheck, TasksNeverWaitedFailTheTest) {
  EXPECT_NONFATAL_FAILURE(engine_with_an_unwaited_task(), "task never waited: orphan");
  // Read through a static function because the engine that counted the task is already gone.
  EXPECT_EQ(qjhost::Engine::last_never_waited_tasks(), 1u);
}

}  // namespace

namespace {

// As the engine built without threads does (checked on such a build): add_task runs the task
// on the caller before it returns, and the task reads completed and is waited with OK.
TEST_F(PoolTest, AThreadlessEngineRunsEachTaskInsideAddTask) {
  engine.set_threadless_worker_pool(true);
  // A plain vector and bool are enough here, because in this mode the task runs on the calling
  // thread.
  std::vector<std::string> order;
  const auto main = std::this_thread::get_id();
  bool on_main = false;
  order.push_back("before");
  const std::int64_t id = add(engine.callable([&](const Call &) {
    order.push_back("task");
    on_main = std::this_thread::get_id() == main;
    return Value();
  }));
  order.push_back("after");
  EXPECT_EQ(order, (std::vector<std::string>{"before", "task", "after"}));
  EXPECT_TRUE(on_main);
  EXPECT_TRUE(completed(id));
  // Even a task that has already finished inside add_task must still be waited for once.
  EXPECT_EQ(wait(id), 0);
}

}  // namespace
