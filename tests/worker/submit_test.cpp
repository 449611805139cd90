// Submission, the queue a priority gets at its first acceptable job, and registration.
#include <thread>

#include "worker/worker_fixture.h"

namespace qj::worker_test {
namespace {

// Runs each case on a fresh worker and checks the returned count, the exact warnings and which
// priorities got a queue. A submission with nothing acceptable in it must leave no queue behind.
TEST_F(WorkerTest, SubmissionsAndTheirWarnings) {
  struct Case {
    const char *name;
    std::function<Value(WorkerTest &, const Value &)> submit;
    // The submission's answer read as an integer: 0 for a refusal, 1 for one job taken, 2 when
    // both jobs of an array are.
    std::int64_t result;
    std::vector<std::string> warnings;
    std::vector<std::int64_t> queues;  // the priorities with a queue afterwards
  };
  const Case cases[] = {
      {"priority 3",
       [](WorkerTest &t, const Value &w) {
         // Priorities run from 0 to 2, so 3 here and -1 in the next case are the nearest values
         // outside on either side.
         return t.engine.call_ok(w, "enqueue", {t.make_job("a"), Value(3)});
       },
       0,
       {"JobWorker: Invalid queue priority 3."},
       {}},
      {"priority -1",
       [](WorkerTest &t, const Value &w) {
         return t.engine.call_ok(w, "park", {t.make_job("a"), Value(-1)});
       },
       0,
       {"JobWorker: Invalid queue priority -1."},
       {}},
      {"null on a fresh worker",
       [](WorkerTest &t, const Value &w) { return t.engine.call_ok(w, "enqueue", {Value()}); },
       0,
       {"JobWorker: Cannot enqueue a null job."},
       {}},
      {"empty array",
       [](WorkerTest &t, const Value &w) { return t.engine.call_ok(w, "enqueue_array", {Value::array()}); },
       0,
       {},
       {}},
      {"nothing acceptable",
       [](WorkerTest &t, const Value &w) {
         Value jobs = Value::array();
         jobs.push_back(Value());
         // A value that is not a job gets the same warning as a null. Both warnings come from the
         // worker, because no queue was made that could refuse.
         jobs.push_back(Value(5));
         return t.engine.call_ok(w, "enqueue_array", {jobs});
       },
       0,
       {"JobWorker: Cannot enqueue a null job.", "JobWorker: Cannot enqueue a null job."},
       {}},
      {"the third is acceptable",
       [](WorkerTest &t, const Value &w) {
         // One acceptable job anywhere in the array is enough to create the Low queue. The whole
         // array then goes to that queue, which refuses the null and the job without an id in its
         // own words and takes the third, so the result is 1.
         Value jobs = Value::array();
         jobs.push_back(Value());
         jobs.push_back(t.engine.instantiate("Job"));
         jobs.push_back(t.make_job("ok"));
         return t.engine.call_ok(w, "enqueue_array", {jobs, Value(0)});
       },
       1,
       {"JobQueue: 'JobQueue: Low 1024x0 (manual)' refused a job. Cannot enqueue a null job.",
        "JobQueue: 'JobQueue: Low 1024x0 (manual)' refused a job. Cannot enqueue a job without an id."},
       {0}},
      {"the default priority is NORMAL",
       [](WorkerTest &t, const Value &w) { return t.engine.call_ok(w, "park", {t.make_job("a")}); },
       1,
       {},
       {1}},
      {"HIGH only",
       [](WorkerTest &t, const Value &w) {
         Value jobs = Value::array();
         jobs.push_back(t.make_job("a"));
         jobs.push_back(t.make_job("b"));
         return t.engine.call_ok(w, "park_array", {jobs, Value(2)});
       },
       2,
       {},
       {2}},
  };
  for (const Case &c : cases) {
    // All cases share one engine, so warnings left from an earlier case would be counted in this
    // one.
    engine.clear_prints();
    Value worker = make_worker(kManual, 0);
    EXPECT_EQ(c.submit(*this, worker).as_int(), c.result) << c.name;
    EXPECT_EQ(warnings(""), c.warnings) << c.name;
    for (std::int64_t p : {0, 1, 2}) {
      const bool expected = std::find(c.queues.begin(), c.queues.end(), p) != c.queues.end();
      // get_queue answers null for a priority without a queue and does not create one. The size
      // check after the loop confirms that "queues" holds the same number.
      EXPECT_EQ(!engine.call_ok(worker, "get_queue", {Value(p)}).is_nil(), expected) << c.name << " " << p;
    }
    EXPECT_EQ(prop(worker, "queues").size(), c.queues.size()) << c.name;
  }
}

TEST_F(WorkerTest, OnceTheQueueExistsItRefusesInItsOwnWords) {
  Value worker = make_worker(kManual, 0);
  ASSERT_TRUE(engine.call_ok(worker, "enqueue", {make_job("a")}).as_bool());
  engine.clear_prints();
  // The same null on a fresh worker is refused with a "JobWorker:" warning. Here the Normal queue
  // already exists from the first job, so the refusal is the queue's.
  EXPECT_FALSE(engine.call_ok(worker, "enqueue", {Value()}).as_bool());
  EXPECT_EQ(warnings(""),
            std::vector<std::string>{
                "JobQueue: 'JobQueue: Normal 1024x0 (manual)' refused a job. Cannot enqueue a null job."});
}

TEST_F(WorkerTest, SubmissionFromAnotherThreadIsRefused) {
  Value worker = make_worker(kManual, 0);
  // Starts at -1, so the 0 checked below must have come from the refused call.
  std::int64_t taken = -1;
  std::thread other([&] { taken = engine.call_ok(worker, "enqueue", {make_job("a")}).as_int(); });
  other.join();
  EXPECT_EQ(taken, 0);
  EXPECT_EQ(errors(""), std::vector<std::string>{"JobWorker: Jobs must be submitted on the main thread."});
  // The thread check comes before any queue is made, so priority 1 is still empty.
  EXPECT_TRUE(engine.call_ok(worker, "get_queue", {Value(1)}).is_nil());
}

TEST_F(WorkerTest, RegistrationAndItsRefusals) {
  Value worker = make_worker(kManual, 0);
  Value queue = make_queue(kManual, 1);
  EXPECT_FALSE(engine.call_ok(worker, "register", {Value()}).as_bool());
  EXPECT_TRUE(engine.call_ok(worker, "register", {queue}).as_bool());
  // Registration makes the queue count into the worker's own stats object; equal ids mean one
  // shared object, not a copy.
  EXPECT_EQ(prop(queue, "stats").object_id(), prop(worker, "stats").object_id());
  EXPECT_TRUE(engine.call_ok(worker, "is_processing").as_bool());
  // The refusal is by occupied priority: the warning names priority 1, even though it is the same
  // queue again.
  EXPECT_FALSE(engine.call_ok(worker, "register", {queue}).as_bool());
  // Priority 2 is free, so being stopped is the only ground for this refusal. The queue at
  // priority 0 below likewise fails only because the worker has shut down.
  Value stopped = make_queue(kManual, 2);
  engine.call_ok(stopped, "shutdown");
  EXPECT_FALSE(engine.call_ok(worker, "register", {stopped}).as_bool());
  engine.call_ok(worker, "shutdown");
  EXPECT_FALSE(engine.call_ok(worker, "register", {make_queue(kManual, 0)}).as_bool());
  EXPECT_EQ(
      warnings("JobWorker:"),
      (std::vector<std::string>{
          "JobWorker: Cannot register a null queue.", "JobWorker: Priority 1 already has a registered queue.",
          "JobWorker: Cannot register a stopped queue.",
          "JobWorker: Cannot register 'JobQueue: Low 64x0 (manual)' while shutting down."}));
  EXPECT_FALSE(engine.call_ok(worker, "enqueue", {make_job("late")}).as_bool());
  // The refused registration above also contains "while shutting down", so the enqueue warning is
  // the last of two matches.
  EXPECT_EQ(warnings("while shutting down").back(), "JobWorker: Cannot enqueue a job while shutting down.");
}

// A registered queue keeps its own driver, batch size and id, and delivers through the worker.
TEST_F(WorkerTest, ARegisteredQueueDeliversThroughTheWorker) {
  Value worker = make_worker(kManual, 0);
  // The queue differs from its manual worker in driver and batch size, so the id checked at the
  // end shows that registration overwrote neither.
  Value queue = make_queue(kMain, 1, 8, 0);
  ASSERT_TRUE(engine.call_ok(worker, "register", {queue}).as_bool());
  log_batches(worker, "worker");
  ASSERT_TRUE(engine.call_ok(worker, "enqueue", {make_job("a")}).as_bool());
  ASSERT_TRUE(frames_until([&] { return stat(worker, "delivered") == 1; }));
  // The job's own signal comes before the worker's batch signal. "worker a a" is the label, the
  // batch id and the job ids, here a batch of one.
  EXPECT_EQ(log->lines(), (std::vector<std::string>{"completed a", "worker a a"}));
  EXPECT_EQ(prop(engine.call_ok(worker, "get_queue", {Value(1)}), "id").as_string(),
            "DeferredJobQueue: Normal 8");
}

}  // namespace
}  // namespace qj::worker_test
