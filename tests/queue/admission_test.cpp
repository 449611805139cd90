// Admission: the refusals with their texts, arrays, parking, the start step, and submission
// from other threads.
#include <gtest/gtest.h>

#include <thread>

#include "queue/queue_fixture.h"

namespace qj::queue_test {
namespace {

// One entry the queue must turn down, with the full text of the warning it causes.
struct Refusal {
  // Used as the suffix of the generated test name.
  const char *name;
  // The entry to enqueue; held is a job the queue already took.
  std::function<Value(QueueTest &, const Value &held)> job;
  std::string warning;
};

class RefusalTest : public QueueTest, public ::testing::WithParamInterface<Refusal> {};

// The queue already holds one job, so the refusal has something to disturb: afterwards the size
// must still be 1 and the refused entry's status unchanged.
TEST_P(RefusalTest, IsWarnedWithItsReasonAndLeavesTheJobAlone) {
  Value queue = make_queue(kManual);
  Value held = make_job("held");
  ASSERT_TRUE(engine.call_ok(queue, "enqueue", {held}).as_bool());
  Value job = GetParam().job(*this, held);
  // A nil entry has no status to read. WAITING only fills the variable in that case and is not
  // compared later.
  const JobStatus before = job.is_nil() ? JobStatus::WAITING : status(job);
  EXPECT_FALSE(engine.call_ok(queue, "enqueue", {job}).as_bool());
  // Comparing the whole list also proves that the refusal is reported exactly once.
  EXPECT_EQ(warnings_containing("JobQueue:"), std::vector<std::string>{GetParam().warning});
  if (!job.is_nil()) {
    EXPECT_EQ(status(job), before);
  }
  EXPECT_EQ(engine.call_ok(queue, "size").as_int(), 1);
  engine.call_ok(queue, "shutdown");
}

// The queue's id is part of each text, so a change to how ids are built breaks these rows too.
// AlreadyActive hands back the held job itself, whose status is 1 because the manual queue has not
// run it.
INSTANTIATE_TEST_SUITE_P(
    Entries, RefusalTest,
    ::testing::Values(
        Refusal{"Null", [](QueueTest &, const Value &) { return Value(); },
                "JobQueue: 'JobQueue: Normal 64x0 (manual)' refused a job. Cannot enqueue a null job."},
        Refusal{
            "NoId", [](QueueTest &t, const Value &) { return t.engine.instantiate("Job"); },
            "JobQueue: 'JobQueue: Normal 64x0 (manual)' refused a job. Cannot enqueue a job without an id."},
        Refusal{"AlreadyActive", [](QueueTest &, const Value &held) { return held; },
                "JobQueue: 'JobQueue: Normal 64x0 (manual)' refused a job. Job 'held' is already active with "
                "status 1."}),
    [](const ::testing::TestParamInfo<Refusal> &info) { return std::string(info.param.name); });

TEST_F(QueueTest, ArraysTakeTheJobsInOrderAndRefuseTheRest) {
  Value queue = make_queue(kManual);
  Value a = make_job("a"), b = make_job("b");
  Value list = Value::array();
  // Traced through: a is taken, 5 is no job and is refused as null, b is taken, and the second a
  // is refused because the first one made it active. That gives a count of 2 and two warnings in
  // the same order; a bad entry does not stop the ones behind it.
  for (const Value &entry : {a, Value(5), b, a}) list.push_back(entry);
  EXPECT_EQ(engine.call_ok(queue, "enqueue_array", {list}).as_int(), 2);
  EXPECT_EQ(warnings_containing("refused a job"),
            (std::vector<std::string>{
                "JobQueue: 'JobQueue: Normal 64x0 (manual)' refused a job. Cannot enqueue a null job.",
                "JobQueue: 'JobQueue: Normal 64x0 (manual)' refused a job. Job 'a' is already active with "
                "status 1."}));
  Value queued = engine.call_ok(queue, "queued_jobs");
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued.at(0).object_id(), a.object_id());
  EXPECT_EQ(queued.at(1).object_id(), b.object_id());
  // Asks for the reason without submitting anything. The text comes without the closing full stop
  // that the warning adds, and it is empty for a job that could be taken.
  EXPECT_EQ(engine.call_static("JobQueue", "job_rejection", {a}).as_string(),
            "Job 'a' is already active with status 1");
  EXPECT_EQ(engine.call_static("JobQueue", "job_rejection", {make_job("free")}).as_string(), "");
  engine.call_ok(queue, "shutdown");
}

// Once the queue is stopped, that reason comes before the entry's own: even the null entry gets
// the shutdown text. A job is named by its id, a nil entry as "a null job".
TEST_F(QueueTest, AStoppedQueueRefusesEveryEntryByName) {
  Value queue = make_queue(kMain, 64, 0);
  engine.call_ok(queue, "shutdown");
  Value list = Value::array();
  list.push_back(Value());
  list.push_back(make_job("sum"));
  EXPECT_EQ(engine.call_ok(queue, "enqueue_array", {list}).as_int(), 0);
  EXPECT_EQ(warnings_containing("shutting down"),
            (std::vector<std::string>{
                "JobQueue: Cannot enqueue a null job while 'DeferredJobQueue: Normal 64' is shutting down.",
                "JobQueue: Cannot enqueue 'sum' while 'DeferredJobQueue: Normal 64' is shutting down."}));
}

TEST_F(QueueTest, ParkedJobsWaitForAdmissionBehindTheRunnableOnes) {
  Value queue = make_queue(kMain, 64, 0);
  Value parked = make_job("parked"), runnable = make_job("runnable");
  EXPECT_TRUE(engine.call_ok(queue, "park", {parked}).as_bool());
  EXPECT_EQ(engine.call_ok(queue, "parked_count").as_int(), 1);
  // Gives the main-thread queue several chances to run the job, so that QUEUED afterwards means it
  // was held back and not merely late.
  engine.frames(3);
  EXPECT_EQ(status(parked), JobStatus::QUEUED) << "a parked job does not run before admission";
  EXPECT_TRUE(engine.call_ok(queue, "enqueue", {runnable}).as_bool());
  // No frame passes between enqueue() and this call, so both jobs are waiting together. The log
  // then shows that the job parked first still runs behind the one enqueued after it.
  engine.call_ok(queue, "admit_parked");
  ASSERT_TRUE(frames_until([&] { return log->lines().size() == 2; }));
  EXPECT_EQ(log->lines(), (std::vector<std::string>{"completed runnable", "completed parked"}));
  engine.call_ok(queue, "shutdown");
}

// Calls each method from a second thread. Those that change the queue or list its jobs must fail
// with their own error, while the plain readings must pass silently.
TEST_F(QueueTest, SubmissionAndMainThreadStateAreRefusedOnOtherThreads) {
  Value queue = make_queue(kManual);
  Value job = make_job("job");
  ASSERT_TRUE(engine.call_ok(queue, "enqueue", {job}).as_bool());
  struct OffThread {
    const char *method;
    std::vector<Value> args;
    std::string error;  // empty: allowed anywhere
  };
  const std::string id = "JobQueue: Normal 64x0 (manual)";
  const std::vector<OffThread> cases = {
      {"enqueue",
       {make_job("other")},
       "JobQueue: Jobs must be submitted to '" + id + "' on the main thread."},
      {"run_queued", {job}, "JobQueue: '" + id + "' can only run a job on the main thread."},
      {"queued_jobs", {}, "JobQueue: '" + id + "' can only list its waiting jobs on the main thread."},
      {"withdraw", {job}, "JobQueue: '" + id + "' can only withdraw a job on the main thread."},
      {"flush", {}, "JobQueue: '" + id + "' can only be flushed on the main thread."},
      {"admit_parked", {}, "JobQueue: '" + id + "' can only admit parked jobs on the main thread."},
      {"shutdown", {}, "JobQueue: '" + id + "' must be shut down on the main thread."},
      {"recreate", {}, "JobQueue: '" + id + "' can only be recreated on the main thread."},
      {"size", {}, ""},
      {"get_num_threads", {}, ""},
      {"get_driver", {}, ""},
      {"get_stats", {}, ""},
      {"is_exiting", {}, ""},
  };
  for (const OffThread &c : cases) {
    // Each row is judged on its own output, so the errors of the row before are dropped first.
    engine.clear_prints();
    // Uses call() and not call_ok(), because most rows are expected to fail. Joining at once means
    // the errors are complete before they are read, and that only one thread uses the queue at a
    // time.
    std::thread([&] { engine.call(queue, c.method, c.args); }).join();
    const std::vector<std::string> errors = errors_containing("JobQueue:");
    if (c.error.empty()) {
      EXPECT_TRUE(errors.empty()) << c.method;
    } else {
      EXPECT_EQ(errors, std::vector<std::string>{c.error}) << c.method;
    }
  }
  // The refused shutdown, flush, withdraw and run_queued must have had no effect: the queue still
  // accepts work and the job still waits in it.
  EXPECT_FALSE(prop(queue, "exiting").as_bool());
  EXPECT_EQ(status(job), JobStatus::QUEUED);
  engine.call_ok(queue, "shutdown");
}

TEST_F(QueueTest, ADriverThatCannotStartStopsTheQueueWithOneErrorAndAWarningPerEntry) {
  // Must be set before the first entry is enqueued, because the driver starts its threads only
  // then. Each start is made to fail.
  engine.faults().thread_start_fails = [](int) { return true; };
  Value queue = make_queue(kGodot, 64, 2);
  Value list = Value::array();
  list.push_back(make_job("a"));
  list.push_back(make_job("b"));
  EXPECT_EQ(engine.call_ok(queue, "enqueue_array", {list}).as_int(), 0);
  const std::vector<std::string> errors = errors_containing("could not start");
  // The failed start is reported once for the queue, although two entries were submitted. Each
  // entry then gets its own shutdown warning, since the failure leaves the queue stopped.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].starts_with("JobQueue: 'JobQueue: Normal 64x2' could not start: ")) << errors[0];
  EXPECT_EQ(warnings_containing("shutting down").size(), 2u);
  EXPECT_TRUE(prop(queue, "exiting").as_bool());
  // An entry that could not be taken keeps the status it had before submission.
  EXPECT_EQ(status(list.at(0)), JobStatus::WAITING);
}

}  // namespace
}  // namespace qj::queue_test
