// Batch consumers by job id and the order of a batch's recipients.
#include "worker/worker_fixture.h"

namespace qj::worker_test {
namespace {

// Tests built on a shared log: each recipient writes a label and the job ids it was given, and the
// order of the lines is the order of delivery.
class RoutingTest : public WorkerTest {
 public:
  // A worker on the main-thread driver: its jobs run in a deferred call, deterministically.
  Value worker = make_worker(kMain, 0);
  // A consumer gets the job array as its first argument, while the worker's signal carries it
  // second. The copied pointer keeps the log alive for as long as the callable exists.
  Value consumer(std::string label) {
    std::shared_ptr<Log> sink = log;
    return engine.callable([this, sink, label](const Call &c) {
      sink->add(label + " " + job_ids(c.args[0]));
      return Value();
    });
  }
  // Returns void because ASSERT needs it. A failed ASSERT leaves only this helper, and the calling
  // test carries on.
  void deliver(std::vector<Value> jobs) {
    for (const Value &job : jobs) ASSERT_TRUE(engine.call_ok(worker, "enqueue", {job}).as_bool());
    ASSERT_TRUE(frames_until([&] { return stat(worker, "delivered") + stat(worker, "discarded") >= 1; }));
    engine.frames(1);
  }
};

TEST_F(RoutingTest, UsingReplacesRefusesInvalidCallablesAndStopUsingRemoves) {
  EXPECT_TRUE(engine.call_ok(worker, "using", {Value::string_name("a"), consumer("first")}).as_bool());
  EXPECT_TRUE(engine.call_ok(worker, "using", {Value::string_name("a"), consumer("second")}).as_bool());
  EXPECT_EQ(prop(worker, "using_callables").size(), 1u);
  // A method callable turns invalid once its object is freed. using() then answers false and
  // leaves the consumer already registered for the id, which is why "second" still gets the batch
  // below.
  Value gone = engine.instantiate("Node");
  const Value invalid = engine.method_callable(gone, "get_name");
  engine.free(gone);
  EXPECT_FALSE(engine.call_ok(worker, "using", {Value::string_name("a"), invalid}).as_bool());
  EXPECT_EQ(warnings(""),
            std::vector<std::string>{"JobWorker: Cannot register an invalid callable for 'a'."});
  engine.call_ok(worker, "stop_using", {Value::string_name("nobody")});
  // Still one warning: removing an id nobody registered is silent.
  EXPECT_EQ(warnings("").size(), 1u);
  deliver({make_job("a")});
  EXPECT_EQ(log->lines(), (std::vector<std::string>{"completed a", "second a"}));
  engine.call_ok(worker, "stop_using", {Value::string_name("a")});
  EXPECT_EQ(prop(worker, "using_callables").size(), 0u);
}

TEST_F(RoutingTest, TheWorkersSignalThenTheConsumerThenTheQueuesSignalShareOneArray) {
  std::vector<Value> arrays;
  auto keep = [&](const char *label) {
    // The label is captured by value because the parameter is gone by the time the callable runs.
    // args.back() finds the array for every recipient, whatever arguments come before it.
    return engine.callable([&, label](const Call &c) {
      log->add(label);
      arrays.push_back(c.args.back());
      return Value();
    });
  };
  engine.connect(worker, "batched", keep("worker"));
  engine.call_ok(worker, "using", {Value::string_name("a"), keep("consumer")});
  Value job = make_job("a");
  ASSERT_TRUE(engine.call_ok(worker, "enqueue", {job}).as_bool());
  // The queue exists only once a job was enqueued. Connecting this late is still in time, as the
  // job runs in a deferred call and not inside enqueue.
  engine.connect(engine.call_ok(worker, "get_queue", {Value(1)}), "batched", keep("queue"));
  ASSERT_TRUE(frames_until([&] { return arrays.size() == 3; }));
  EXPECT_EQ(log->lines(), (std::vector<std::string>{"completed a", "worker", "consumer", "queue"}));
  // Checks identity, not equal contents: separate copies of the array would fail.
  EXPECT_TRUE(arrays[0].same_store(arrays[1]));
  EXPECT_TRUE(arrays[1].same_store(arrays[2]));
}

TEST_F(RoutingTest, AStopOrRestartInsideTheWorkersSignalKeepsTheBatchFromTheConsumer) {
  for (const char *method : {"restart", "shutdown"}) {
    // A new worker for each method, so the stop or restart of one round cannot affect the next.
    Value w = make_worker(kMain, 0);
    log->clear();
    // The worker's handle is captured by value, since the callable can outlive this turn of the
    // loop.
    engine.connect(w, "batched", engine.callable([&, w, method](const Call &) {
      engine.call_ok(w, method);
      return Value();
    }));
    engine.call_ok(w, "using", {Value::string_name("a"), consumer("consumer")});
    ASSERT_TRUE(engine.call_ok(w, "enqueue", {make_job("a")}).as_bool());
    ASSERT_TRUE(frames_until([&] { return stat(w, "delivered") == 1; }));
    // The job already counts as delivered, so one more frame gives a consumer called late the
    // chance to show up in the log.
    engine.frames(1);
    EXPECT_EQ(log->lines(), std::vector<std::string>{"completed a"}) << method;
    EXPECT_EQ(prop(w, "using_callables").size(), 0u) << method;
  }
}

TEST_F(RoutingTest, AConsumerWhoseObjectWasFreedIsRemovedWithAWarning) {
  Value owner = engine.instantiate("Node");
  // Valid when registered, so using() takes it. The freed object is noticed only when a batch for
  // the id is delivered, and the entry is dropped then.
  engine.call_ok(worker, "using", {Value::string_name("a"), engine.method_callable(owner, "get_name")});
  engine.free(owner);
  deliver({make_job("a")});
  EXPECT_EQ(warnings("JobWorker"),
            std::vector<std::string>{"JobWorker: Removed invalid batch consumer for 'a'."});
  EXPECT_EQ(prop(worker, "using_callables").size(), 0u);
}

TEST_F(RoutingTest, AConsumerThatStopsUsingItsOwnIdCompletesThisCallOnly) {
  std::shared_ptr<Log> sink = log;
  engine.call_ok(worker, "using", {Value::string_name("a"), engine.callable([&, sink](const Call &) {
                                     sink->add("consumed");
                                     // The consumer removes its own registration while it is
                                     // running. The call in progress must still finish, and the
                                     // second batch finds no consumer.
                                     engine.call_ok(worker, "stop_using", {Value::string_name("a")});
                                     return Value();
                                   })});
  deliver({make_job("a")});
  deliver({make_job("a")});
  EXPECT_EQ(log->lines(), (std::vector<std::string>{"completed a", "consumed", "completed a"}));
}

// Batches are grouped only for someone: a consumer, or a connection to the worker's signal.
TEST_F(RoutingTest, BatchesAreWantedOnlyWithAConsumerOrAListener) {
  deliver({make_job("a")});
  engine.clear_prints();
  log_batches(worker, "worker");
  deliver({make_job("b")});
  // Job a was delivered before anyone listened, and connecting later does not bring its batch
  // back.
  EXPECT_EQ(log->lines(), (std::vector<std::string>{"completed a", "completed b", "worker b b"}));
}

// Consumers are the worker's, for every priority; they survive leaving the tree, not a restart.
TEST_F(RoutingTest, AConsumerGetsItsIdFromEveryPriority) {
  // One registration serves the queues of priorities 0 and 2 alike. Each queue's batch reaches the
  // consumer right after that queue's completion, so the lines come in pairs.
  engine.call_ok(worker, "using", {Value::string_name("a"), consumer("consumer")});
  engine.call_ok(worker, "enqueue", {make_job("a"), Value(0)});
  engine.call_ok(worker, "enqueue", {make_job("a"), Value(2)});
  ASSERT_TRUE(frames_until([&] { return log->lines().size() == 4; }));
  EXPECT_EQ(log->lines(),
            (std::vector<std::string>{"completed a", "consumer a", "completed a", "consumer a"}));
  engine.call_ok(worker, "restart");
  EXPECT_EQ(prop(worker, "using_callables").size(), 0u);
}

// Without the filter the later recipients got a job a handler had already submitted again.
TEST_F(RoutingTest, LaterRecipientsGetTheBatchLessJobsSubmittedAgain) {
  Value a1 = make_job("a"), a2 = make_job("a");
  // The worker's own signal resubmits a1: the consumer and the queue's signal get a2 only.
  std::shared_ptr<Log> sink = log;
  // Without this guard each new delivery of a1 would park it again.
  bool once = false;
  engine.connect(worker, "batched", engine.callable([&, sink](const Call &c) {
    sink->add("worker " + job_ids(c.args[1]));
    if (!once) {
      once = true;
      engine.call_ok(worker, "park", {a1});
    }
    return Value();
  }));
  engine.call_ok(worker, "using", {Value::string_name("a"), consumer("consumer")});
  // Both jobs go in with one call and share an id, so they arrive as one batch, "a,a".
  engine.call_ok(worker, "enqueue_array", {[&] {
                   Value jobs = Value::array();
                   jobs.push_back(a1);
                   jobs.push_back(a2);
                   return jobs;
                 }()});
  log_batches(engine.call_ok(worker, "get_queue", {Value(1)}), "queue");
  ASSERT_TRUE(frames_until([&] { return stat(worker, "delivered") >= 2; }));
  std::vector<std::string> lines = log->lines();
  ASSERT_GE(lines.size(), 5u);
  // The worker's signal sees both jobs. Parking a1 there leaves a2 alone for the consumer and the
  // queue's signal, hence a single "a" in each. Only the first five lines are compared, so a later
  // delivery of a1 does not matter.
  EXPECT_EQ(
      std::vector<std::string>(lines.begin(), lines.begin() + 5),
      (std::vector<std::string>{"completed a", "completed a", "worker a,a", "consumer a", "queue a a"}));

  // A consumer that resubmits every job of its batch: the queue's signal is skipped.
  Value w = make_worker(kMain, 0);
  Value b = make_job("b");
  log->clear();
  engine.call_ok(w, "using", {Value::string_name("b"), engine.callable([&, sink](const Call &c) {
                                sink->add("consumer " + job_ids(c.args[0]));
                                engine.call_ok(w, "park", {b});
                                return Value();
                              })});
  engine.call_ok(w, "enqueue", {b});
  log_batches(engine.call_ok(w, "get_queue", {Value(1)}), "queue");
  ASSERT_TRUE(frames_until([&] { return stat(w, "delivered") == 1; }));
  engine.frames(1);
  // With b submitted again nothing is left of the batch, so the queue's signal is not emitted with
  // an empty array but left out.
  EXPECT_EQ(log->lines(), (std::vector<std::string>{"completed b", "consumer b"}));
}

}  // namespace
}  // namespace qj::worker_test
