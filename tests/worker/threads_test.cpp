// The worker reached from other threads: readers racing the main thread, executor jobs that set
// its properties while a main-thread call waits for them, and a worker freed elsewhere.
#include <atomic>
#include <thread>

#include "queue/class.h"
#include "worker/worker_fixture.h"

namespace qj::worker_test {
namespace {

// Without the core's lock and atomics, these readers raced the main thread's restarts and
// submissions on the queue table, the consumers and the samplers (TSan reported data races on
// the first iteration).
TEST_F(WorkerTest, ReadersOnOtherThreadsRaceNothing) {
  Value worker = make_worker(kManual);
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done) {
      engine.call_ok(worker, "get_stat_queued");
      engine.call_ok(worker, "get_stat_queued_at", {Value(1)});
      engine.call_ok(worker, "get_stat_delivered_per_second");
      engine.call_ok(worker, "get_stat_dispatch_peak_ms");
      engine.get(worker, "queues");
      engine.get(worker, "using_callables");
      engine.get(worker, "exiting");
      engine.call_ok(worker, "get_queue", {Value(1)});
    }
  });
  for (int i = 0; i < 200; ++i) {
    engine.call_ok(worker, "using",
                   {Value::string_name("a"), engine.callable([](const Call &) { return Value(); })});
    engine.call_ok(worker, "park", {make_job("a")});
    engine.call_ok(worker, "restart");
  }
  done = true;
  reader.join();
  EXPECT_TRUE(errors("").empty());
}

// Without the unbound flush, flush held the worker while it waited for the running job, and the
// job's property write waited for flush: a ten-second stall ending in the warning, every run.
TEST_F(WorkerTest, AJobSettingAPropertyWhileFlushWaitsForItDoesNotStall) {
  Value worker = make_worker(kNative, 1);
  std::atomic<std::uint64_t> queue_id{0};
  std::atomic<bool> set_done{false};
  Value job = make_work("a", [&] {
    // Until the main thread waits inside flush for this job.
    while (queue_id == 0) std::this_thread::yield();
    const auto [ref, core] = JobQueue::find(queue_id);
    while (core->shared()->snapshot().progress_waiters == 0) std::this_thread::yield();
    engine.set(worker, "batch_size", Value(7));
    set_done = true;
  });
  engine.call_ok(worker, "enqueue", {job});
  queue_id = engine.call_ok(worker, "get_queue", {Value(1)}).object_id();
  EXPECT_EQ(engine.call_ok(worker, "flush").as_int(), 1);
  EXPECT_TRUE(set_done);
  EXPECT_TRUE(warnings("still had running jobs").empty());
  EXPECT_EQ(prop(worker, "batch_size").as_int(), 7);
}

// Notes the thread that releases it.
struct ReleaseThread {
  std::atomic<std::thread::id> *where = nullptr;
  ~ReleaseThread() {
    if (where) where->store(std::this_thread::get_id());
  }
};

// Without the hand-over, a worker freed on another thread released its consumers (and their
// bound values) there, and left its queues to stop one by one.
TEST_F(WorkerTest, AWorkerFreedOnAnotherThreadIsStoppedOnTheMainThread) {
  Value worker = make_worker(kNative, 2);
  Value job = make_job("a");
  engine.call_ok(worker, "park", {job});
  std::atomic<std::thread::id> released{};
  {
    auto tracker = std::make_shared<ReleaseThread>();
    tracker->where = &released;
    engine.call_ok(worker, "using",
                   {Value::string_name("a"), engine.callable([tracker](const Call &) { return Value(); })});
  }
  std::thread other([&] { engine.free(worker); });
  other.join();
  EXPECT_EQ(released.load(), std::thread::id{}) << "nothing is released before the main thread's stop";
  EXPECT_FALSE(worker.object_alive());
  engine.flush_deferred();
  EXPECT_EQ(log->lines(), std::vector<std::string>{"discarded a"});
  EXPECT_EQ(status(job), JobStatus::WAITING);
  EXPECT_EQ(released.load(), std::this_thread::get_id());
  EXPECT_TRUE(errors("").empty());
}

// The engine refuses to free a node of the tree from another thread: the worker says it cannot
// stop there and changes nothing.
TEST_F(WorkerTest, AnInTreeWorkerFreedOnAnotherThreadKeepsRunning) {
  Value worker = make_worker(kManual);
  engine.add_child(engine.root(), worker);
  engine.call_ok(worker, "park", {make_job("a")});
  std::thread other([&] { engine.free(worker); });
  other.join();
  ASSERT_TRUE(worker.object_alive());
  EXPECT_EQ(errors("JobWorker"),
            std::vector<std::string>{"JobWorker: Shutdown must run on the main thread."});
  EXPECT_FALSE(prop(worker, "exiting").as_bool());
  EXPECT_EQ(engine.call_ok(worker, "get_stat_queued").as_int(), 1);
  EXPECT_TRUE(log->lines().empty());
}

TEST_F(WorkerTest, ChangesFromAnotherThreadAreRefused) {
  Value worker = make_worker(kManual);
  engine.call_ok(worker, "park", {make_job("a")});
  std::thread other([&] {
    engine.call_ok(worker, "shutdown");
    engine.call_ok(worker, "restart");
    engine.call_ok(worker, "register", {Value()});
    engine.call_ok(worker, "using",
                   {Value::string_name("a"), engine.callable([](const Call &) { return Value(); })});
    engine.call_ok(worker, "stop_using", {Value::string_name("a")});
  });
  other.join();
  EXPECT_EQ(errors("JobWorker"),
            (std::vector<std::string>{"JobWorker: Shutdown must run on the main thread.",
                                      "JobWorker: Restart must run on the main thread.",
                                      "JobWorker: Queues must be registered on the main thread.",
                                      "JobWorker: Batch consumers must be registered on the main thread.",
                                      "JobWorker: Batch consumers must be removed on the main thread."}));
  EXPECT_FALSE(prop(worker, "exiting").as_bool());
  EXPECT_EQ(engine.call_ok(worker, "get_stat_parked").as_int(), 1);
  EXPECT_EQ(prop(worker, "using_callables").size(), 0u);
}

}  // namespace
}  // namespace qj::worker_test
