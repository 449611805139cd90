// Job selection over a worker's queues: list, run a chosen job, withdraw, flush.
#include <thread>

#include "worker/worker_fixture.h"

namespace qj::worker_test {
namespace {

// The three jobs go in as high parked, high, low, exactly the reverse of the expected list, so a
// listing in submission order would fail. Priority 0 comes before priority 2, and within priority
// 2 the enqueued job comes before the parked one although it was submitted later.
TEST_F(WorkerTest, QueuedJobsListsTheLowestPriorityFirstRunnableBeforeParked) {
  Value worker = make_worker(kManual);
  Value high_parked = make_job("high parked"), high = make_job("high"), low = make_job("low");
  engine.call_ok(worker, "park", {high_parked, Value(2)});
  engine.call_ok(worker, "enqueue", {high, Value(2)});
  engine.call_ok(worker, "enqueue", {low, Value(0)});
  EXPECT_EQ(job_ids(engine.call_ok(worker, "queued_jobs")), "low,high,high parked");
}

TEST_F(WorkerTest, RunQueuedDeliversAtOnceAndItsHandlersMaySetTheWorker) {
  Value worker = make_worker(kManual);
  Value job = make_job("a");
  // The handler runs while run_queued is still on the stack, so this write re-enters the worker in
  // the middle of a delivery. Reading 7 back below also proves that the handler ran, since no
  // frame is driven in this test.
  engine.connect(job, "completed", engine.callable([&](const Call &) {
    EXPECT_TRUE(engine.set(worker, "batch_size", Value(7)));
    return Value();
  }));
  engine.call_ok(worker, "park", {job});
  EXPECT_TRUE(engine.call_ok(worker, "run_queued", {job}).as_bool());
  EXPECT_EQ(status(job), JobStatus::COMPLETED);
  EXPECT_EQ(prop(worker, "batch_size").as_int(), 7);
  // The job has left the worker, so a second run answers false and prints no error.
  EXPECT_FALSE(engine.call_ok(worker, "run_queued", {job}).as_bool());
  EXPECT_TRUE(errors("").empty());
}

TEST_F(WorkerTest, RunQueuedOnAThreadedQueueIsTheQueuesToRefuse) {
  Value worker = make_worker(kNative, 1);
  Value job = make_job("a");
  // No frame is driven between this and run_queued, so the job is still held when it is chosen.
  // The refusal is then about the driver, and its warning carries the queue's prefix, not the
  // worker's.
  engine.call_ok(worker, "park", {job});
  EXPECT_FALSE(engine.call_ok(worker, "run_queued", {job}).as_bool());
  EXPECT_EQ(warnings("runs its own jobs"),
            std::vector<std::string>{"JobQueue: 'JobQueue: Normal 1024x1 (1 Native threads)' runs its own "
                                     "jobs. Only a MANUAL queue runs a chosen one."});
}

TEST_F(WorkerTest, WithdrawTakesBackOnlyWhatItHolds) {
  Value worker = make_worker(kManual);
  // Nothing has been submitted yet. An unknown job and a null both answer false, and the empty
  // warnings at the end show that neither is reported.
  EXPECT_FALSE(engine.call_ok(worker, "withdraw", {make_job("never")}).as_bool());
  EXPECT_FALSE(engine.call_ok(worker, "withdraw", {Value()}).as_bool());
  Value job = make_job("a");
  engine.call_ok(worker, "park", {job});
  EXPECT_TRUE(engine.call_ok(worker, "withdraw", {job}).as_bool());
  EXPECT_EQ(status(job), JobStatus::WAITING);
  EXPECT_FALSE(engine.call_ok(worker, "withdraw", {job}).as_bool());
  // A flush that finds nothing to deliver shows that withdraw really took the job out of the queue
  // and did not merely reset its status.
  EXPECT_EQ(engine.call_ok(worker, "flush").as_int(), 0);
  EXPECT_TRUE(warnings("").empty());
}

TEST_F(WorkerTest, SelectionOffTheMainThreadIsRefused) {
  Value worker = make_worker(kManual);
  Value job = make_job("a");
  engine.call_ok(worker, "enqueue", {job});
  // Each result starts at a value the refusal cannot give, so a call that never ran on the thread
  // would fail the checks.
  std::size_t listed = 99;
  bool ran = true, withdrawn = true;
  std::thread other([&] {
    listed = engine.call_ok(worker, "queued_jobs").size();
    ran = engine.call_ok(worker, "run_queued", {job}).as_bool();
    withdrawn = engine.call_ok(worker, "withdraw", {job}).as_bool();
  });
  // The locals are written on the other thread without a lock; joining first makes them safe to
  // read here.
  other.join();
  EXPECT_EQ(listed, 0u);
  EXPECT_FALSE(ran);
  EXPECT_FALSE(withdrawn);
  EXPECT_EQ(errors("JobWorker"),
            (std::vector<std::string>{"JobWorker: Waiting jobs can only be listed on the main thread.",
                                      "JobWorker: A chosen job can only run on the main thread.",
                                      "JobWorker: Jobs can only be withdrawn on the main thread."}));
}

}  // namespace
}  // namespace qj::worker_test
