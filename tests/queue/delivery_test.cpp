// Delivery: deferred dispatches per burst, id groups, the order of signals, declined delivery,
// continuous jobs, handlers that resubmit or shut down, and flush.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "queue/class.h"
#include "queue/delivery.h"
#include "queue/queue_fixture.h"

namespace qj::queue_test {
namespace {

// A script whose _should_deliver answers as given.
std::shared_ptr<Script> delivering(bool answer) {
  auto script = std::make_shared<Script>();
  // The answer is captured by value, since the script goes on to be used after this function has
  // returned.
  script->methods["_should_deliver"] = [answer](const Call &) { return Value(answer); };
  return script;
}

// A dispatch delivers at most the batch size, here 2, so five jobs take 2 + 2 + 1. Each dispatch
// emits its batched signals after its own completed ones, which is why the two kinds alternate in
// the log. The ids all differ, so each group has one member: "batched j0 j0" is the group's id
// followed by that job's id.
TEST_F(QueueTest, FiveFinishedJobsWithBatchSizeTwoTakeThreeDispatchesOldestFirst) {
  Value queue = make_queue(kMain, 2, 0);
  log_batches(queue);
  Value jobs = Value::array();
  for (const char *id : {"j0", "j1", "j2", "j3", "j4"}) jobs.push_back(make_job(id));
  ASSERT_EQ(engine.call_ok(queue, "enqueue_array", {jobs}).as_int(), 5);
  ASSERT_TRUE(frames_until([&] { return log->count_prefix("completed") == 5; }));
  EXPECT_EQ(engine.deferred_calls("JobQueue.dispatch"), 3u);
  EXPECT_EQ(log->lines(),
            (std::vector<std::string>{"completed j0", "completed j1", "batched j0 j0", "batched j1 j1",
                                      "completed j2", "completed j3", "batched j2 j2", "batched j3 j3",
                                      "completed j4", "batched j4 j4"}));
  EXPECT_EQ(stat(queue, "delivered"), 5);
  engine.call_ok(queue, "shutdown");
}

// The batch size of 64 exceeds the five jobs, so one dispatch sees them all: group a takes jobs 0
// and 2, b takes 1 and 4, c takes 3. The first word after batched is the group's id, so "batched a
// a a" stands for two jobs.
TEST_F(QueueTest, BatchesGroupByIdInFirstAppearanceAfterEveryCompleted) {
  Value queue = make_queue(kMain, 64, 0);
  log_batches(queue);
  Value jobs = Value::array();
  for (const char *id : {"a", "b", "a", "c", "b"}) jobs.push_back(make_job(id));
  engine.call_ok(queue, "enqueue_array", {jobs});
  ASSERT_TRUE(frames_until([&] { return log->count_prefix("batched") == 3; }));
  EXPECT_EQ(log->lines(),
            (std::vector<std::string>{"completed a", "completed b", "completed a", "completed c",
                                      "completed b", "batched a a a", "batched b b b", "batched c c"}));
  EXPECT_EQ(engine.deferred_calls("JobQueue.dispatch"), 1u) << "one dispatch per burst";
  engine.call_ok(queue, "shutdown");
}

// The grouping compares the id's text kept beside the id: a job renamed after it was made must
// join the group of its new id, and leave the one of its old id.
TEST_F(QueueTest, ARenamedJobGroupsUnderItsNewId) {
  Value queue = make_queue(kMain, 64, 0);
  log_batches(queue);
  Value jobs = Value::array();
  for (const char *id : {"a", "b", "a"}) jobs.push_back(make_job(id));
  // The ids become a, a, c before the jobs are enqueued, so group a gains the second job and loses
  // the third, which stands alone under c.
  engine.set(jobs.at(1), "id", Value::string_name("a"));
  engine.set(jobs.at(2), "id", Value::string_name("c"));
  engine.call_ok(queue, "enqueue_array", {jobs});
  ASSERT_TRUE(frames_until([&] { return log->count_prefix("batched") == 2; }));
  // The completed lines name each job as it was made; the batches group by the ids they have now.
  EXPECT_EQ(log->lines(), (std::vector<std::string>{"completed a", "completed b", "completed a",
                                                    "batched a a a", "batched c c"}));
  engine.call_ok(queue, "shutdown");
}

TEST_F(QueueTest, DeclinedDeliveryIsCountedAndJoinsNoGroup) {
  Value queue = make_queue(kMain, 64, 0);
  log_batches(queue);
  Value jobs = Value::array();
  jobs.push_back(make_job("kept"));
  jobs.push_back(make_job("declined", delivering(false)));
  jobs.push_back(make_job("kept", delivering(true)));
  // This is the one job with its id and it is declined, so no batched signal comes for alone, not
  // even one with an empty array.
  jobs.push_back(make_job("alone", delivering(false)));
  engine.call_ok(queue, "enqueue_array", {jobs});
  // Four job lines and one batched line make five. The batched line comes last, so waiting for the
  // total covers it too.
  ASSERT_TRUE(frames_until([&] { return log->lines().size() == 5; }));
  EXPECT_EQ(log->lines(), (std::vector<std::string>{"completed kept", "discarded declined", "completed kept",
                                                    "discarded alone", "batched kept kept kept"}));
  EXPECT_EQ(stat(queue, "delivered"), 2);
  EXPECT_EQ(stat(queue, "discarded"), 2);
  // The time spent depends on the machine and may be too short to measure, so 0 is accepted.
  EXPECT_GE(stat(queue, "dispatch_usec"), 0);
  engine.call_ok(queue, "shutdown");
}

TEST_F(QueueTest, WithoutListenerOrRouteJobsAreStillFinalizedAndCounted) {
  // No listener for batched is connected and no route is set. Two executors may finish the jobs in
  // varying order, so the test compares totals and not the log's lines.
  Value queue = make_queue(kNative, 64, 2);
  Value jobs = Value::array();
  for (int i = 0; i < 20; ++i) jobs.push_back(make_job(i % 2 ? "odd" : "even"));
  engine.call_ok(queue, "enqueue_array", {jobs});
  ASSERT_TRUE(frames_until([&] { return stat(queue, "delivered") == 20; }));
  EXPECT_EQ(log->count_prefix("completed"), 20u);
  EXPECT_EQ(engine.call_ok(queue, "size").as_int(), 0);
  engine.call_ok(queue, "shutdown");
}

TEST_F(QueueTest, AContinuousJobIsParkedAgainAndAOneshotIsNot) {
  Value queue = make_queue(kMain, 64, 0);
  Value again = make_job("again"), once = make_job("once");
  // Process 1 is CONTINUOUS. Delivery puts such a job back among the parked ones, where its status
  // is QUEUED although it does not run until it is admitted.
  engine.set(again, "process", Value(1));
  engine.call_ok(queue, "enqueue", {again});
  engine.call_ok(queue, "enqueue", {once});
  ASSERT_TRUE(frames_until([&] { return log->count_prefix("completed") == 2; }));
  EXPECT_EQ(status(again), JobStatus::QUEUED);
  EXPECT_EQ(status(once), JobStatus::COMPLETED);
  EXPECT_EQ(engine.call_ok(queue, "parked_count").as_int(), 1);
  // Admission makes the job runnable, and its second delivery parks it once more. The shutdown
  // therefore still finds it in the queue and returns it to WAITING.
  engine.call_ok(queue, "admit_parked");
  ASSERT_TRUE(frames_until([&] { return log->count_prefix("completed again") == 2; }));
  engine.call_ok(queue, "shutdown");
  EXPECT_EQ(status(again), JobStatus::WAITING);
}

// When the batched signal is emitted, the first job is queued again and so is left out of the
// group it would have shared with the second. The handler is connected to the second job only,
// which completes once, so there is one resubmission and no endless loop.
TEST_F(QueueTest, AHandlerThatResubmitsAJobTakesItOutOfTheBatch) {
  Value queue = make_queue(kMain, 64, 0);
  log_batches(queue);
  Value first = make_job("x"), second = make_job("x");
  // A later job's handler submits the first one again, already delivered in this dispatch.
  engine.connect(second, "completed", engine.callable([&](const Call &) {
    engine.call_ok(queue, "enqueue", {first});
    return Value();
  }));
  Value jobs = Value::array();
  // The order matters: the first job has to be delivered before the second one's handler submits
  // it again.
  jobs.push_back(first);
  jobs.push_back(second);
  engine.call_ok(queue, "enqueue_array", {jobs});
  // The first batch holds the second job only; the resubmitted one comes in a batch of its own.
  ASSERT_TRUE(frames_until([&] { return log->count_prefix("batched") == 2; }));
  EXPECT_EQ(log->lines(), (std::vector<std::string>{"completed x", "completed x", "batched x x",
                                                    "completed x", "batched x x"}));
  engine.call_ok(queue, "shutdown");
}

TEST_F(QueueTest, AShutdownInAHandlerDiscardsTheRestAndEmitsNoBatch) {
  Value queue = make_queue(kMain, 64, 0);
  log_batches(queue);
  Value x = make_job("x"), y = make_job("y"), z = make_job("z");
  engine.connect(x, "completed", engine.callable([&](const Call &) {
    // This runs while x, the first of three jobs in one dispatch, is being delivered. x still
    // counts as delivered but gets no batched signal, while y and z each get their discarded
    // signal and go back to WAITING.
    engine.call_ok(queue, "shutdown");
    return Value();
  }));
  Value jobs = Value::array();
  for (const Value &job : {x, y, z}) jobs.push_back(job);
  engine.call_ok(queue, "enqueue_array", {jobs});
  ASSERT_TRUE(frames_until([&] { return log->lines().size() == 3; }));
  // The three expected lines are already there. Two more frames give a late batched signal the
  // chance to show up in the log.
  engine.frames(2);
  EXPECT_EQ(log->lines(), (std::vector<std::string>{"completed x", "discarded y", "discarded z"}));
  EXPECT_EQ(stat(queue, "delivered"), 1);
  EXPECT_EQ(stat(queue, "discarded"), 2);
  for (const Value &job : {y, z}) EXPECT_EQ(status(job), JobStatus::WAITING);
}

TEST_F(QueueTest, FlushRunsAndDeliversNowAndIsRefusedInsideDelivery) {
  Value queue = make_queue(kMain, 2, 0);
  // A refused flush returns 0, so -1 tells a handler that never ran from one that was refused.
  std::int64_t nested = -1;
  Value a = make_job("a"), b = make_job("b"), c = make_job("c");
  engine.connect(a, "completed", engine.callable([&](const Call &) {
    nested = engine.call_ok(queue, "flush").as_int();
    return Value();
  }));
  for (const Value &job : {a, b, c}) engine.call_ok(queue, "enqueue", {job});
  // No frame has run since the jobs were enqueued, so flush itself runs them. The batch size does
  // not limit it: it delivers all 3 although the size is 2.
  EXPECT_EQ(engine.call_ok(queue, "flush").as_int(), 3);
  EXPECT_EQ(log->count_prefix("completed"), 3u);
  EXPECT_EQ(nested, 0);
  EXPECT_EQ(engine.call_ok(queue, "flush").as_int(), 0);
  engine.call_ok(queue, "shutdown");
}

TEST_F(QueueTest, DeliveryWorksOnEveryDriverWithThreadsAndOnAThreadlessPool) {
  for (const auto &[driver, threadless] : std::vector<std::pair<std::int64_t, bool>>{
           {kGodot, false}, {kNative, false}, {kPool, false}, {kPool, true}}) {
    // The mode is set anew in each round, before the queue is made, so only the last round has a
    // pool without threads.
    engine.set_threadless_worker_pool(threadless);
    Value queue = make_queue(driver, 16, 3);
    Value jobs = Value::array();
    for (int i = 0; i < 50; ++i) jobs.push_back(make_job("n"));
    engine.call_ok(queue, "enqueue_array", {jobs});
    // A failure here does not end the test, so the remaining drivers are still tried. Fifty jobs
    // at 16 per dispatch need at least four dispatches.
    EXPECT_TRUE(frames_until([&] { return stat(queue, "delivered") == 50; })) << driver;
    engine.call_ok(queue, "shutdown");
  }
}

// Goes through the raw variant to get a typed reference to the same queue, which lets a test reach
// native methods such as core() that it does not call by name through the engine.
gdx::Ref<JobQueue> native_queue(const Value &queue) {
  return gdx::Ref<JobQueue>::from_variant(gdx::Variant::from_raw(queue.raw()));
}

// A worker's route: its consumer gets each group before the signal, in the same array; one that
// replaces the route while it runs keeps running on the dispatch's own reference.
TEST_F(QueueTest, ARouteConsumesEachGroupBeforeTheSignalAndMayReplaceItself) {
  Value queue = make_queue(kMain, 64, 0);
  const std::shared_ptr<QueueCore> core = native_queue(queue)->core();
  auto arrays = std::make_shared<std::vector<gdx::Array>>();
  auto route = std::make_shared<BatchRoute>();
  auto label = std::make_shared<std::string>("consume ");
  route->wants_batches = [] { return true; };
  route->consume = [this, core, arrays, label](const gdx::StringName &id, const gdx::Array &jobs) {
    core->set_route(nullptr);  // as a handler that registers the queue elsewhere would
    // The label and the log are read through the closure's captures after the queue has dropped
    // the route, so this line relies on the dispatch still holding the route.
    log->add(*label + id.utf8() + " " + std::to_string(jobs.size()));
    arrays->push_back(jobs);
  };
  core->set_route(route);
  // With the test's own reference gone, set_route(nullptr) in the consumer leaves the dispatch as
  // the route's holder. Keeping this reference would hide a dispatch that holds none.
  route.reset();
  Value seen;
  engine.connect(queue, "batched", engine.callable([&](const Call &c) {
    log->add("batched " + c.args[0].as_string());
    seen = c.args[1];
    return Value();
  }));
  Value jobs = Value::array();
  for (const char *id : {"a", "b", "a"}) jobs.push_back(make_job(id));
  engine.call_ok(queue, "enqueue_array", {jobs});
  ASSERT_TRUE(frames_until([&] { return log->count_prefix("batched") == 2; }));
  EXPECT_EQ(log->lines(), (std::vector<std::string>{"completed a", "completed b", "completed a",
                                                    "consume a 2", "batched a", "consume b 1", "batched b"}))
      << "the dispatch keeps the route it began with";
  ASSERT_EQ(arrays->size(), 2u);
  // Index 1 is the array consumed for group b, and seen was last overwritten by the batched signal
  // of b, so both sides refer to the same group.
  const gdx::Variant last((*arrays)[1]);
  EXPECT_TRUE(static_cast<const Value *>(last.raw())->same_store(seen))
      << "consumer and listeners share one array";
  // A registration swaps the totals object; the queue adds to the new one from then on.
  Value own = prop(queue, "stats");
  Value shared_stats = engine.instantiate("JobDeliveryStats");
  core->set_stats(gdx::Ref<JobDeliveryStats>::from_variant(gdx::Variant::from_raw(shared_stats.raw())));
  EXPECT_EQ(prop(queue, "stats").object_id(), shared_stats.object_id());
  engine.call_ok(queue, "enqueue", {make_job("c")});
  ASSERT_TRUE(frames_until([&] { return prop(shared_stats, "delivered").as_int() == 1; }));
  // The old object keeps the 3 jobs of the first burst, and c is counted in the new one alone.
  EXPECT_EQ(prop(own, "delivered").as_int(), 3);
  engine.call_ok(queue, "shutdown");
}

// The patience, shortened for one test and restored after it.
class ShortPatience {
 public:
  explicit ShortPatience(std::chrono::milliseconds patience) { FlushPatience::set(patience); }
  // Restores the default and not a saved value. The FlushWarning test expects to find 10 seconds,
  // so the short patience must not outlast its test.
  ~ShortPatience() { FlushPatience::set(FlushPatience::kDefault); }
};

TEST_F(QueueTest, AFlushThatWaitsInVainWarnsAfterItsPatienceAndDeliversWhatFinished) {
  const ShortPatience patience(std::chrono::milliseconds(20));
  // Two threads are needed: the stuck job occupies one while the quick job finishes on the other.
  Value queue = make_queue(kNative, 64, 2);
  std::atomic<bool> release{false};
  Value stuck = make_job("stuck"), quick = make_job("quick");
  engine.set(stuck, "workload", engine.callable([&](const Call &) {
    while (!release) std::this_thread::yield();
    return Value::dictionary();
  }));
  engine.call_ok(queue, "enqueue", {stuck});
  engine.call_ok(queue, "enqueue", {quick});
  EXPECT_EQ(engine.call_ok(queue, "flush").as_int(), 1);
  EXPECT_EQ(
      warnings_containing("still had running jobs"),
      std::vector<std::string>{"JobQueue: 'JobQueue: Normal 64x2 (2 Native threads)' still had running jobs "
                               "after 0.02 seconds. Flushed those that had finished."});
  EXPECT_EQ(log->lines(), std::vector<std::string>{"completed quick"});
  // The job reads release by reference, so the test lets it go and waits for its completion before
  // that local goes out of scope.
  release = true;
  ASSERT_TRUE(frames_until([&] { return status(stuck) == JobStatus::COMPLETED; }));
  engine.call_ok(queue, "shutdown");
}

// The text is built from plain values, so no engine or fixture is needed. The seconds carry no
// trailing zeros: 10000 ms gives "10", 1500 ms gives "1.5" and 7 ms gives "0.007".
TEST(FlushWarning, NamesThePatienceInSeconds) {
  EXPECT_EQ(FlushPatience::get(), std::chrono::seconds(10));
  const struct {
    std::chrono::milliseconds patience;
    const char *seconds;
  } cases[] = {{FlushPatience::kDefault, "10"},
               {std::chrono::milliseconds(20), "0.02"},
               {std::chrono::milliseconds(1500), "1.5"},
               {std::chrono::milliseconds(7), "0.007"}};
  for (const auto &c : cases) {
    EXPECT_EQ(flush_timeout_warning("Q", c.patience),
              std::string("JobQueue: 'Q' still had running jobs after ") + c.seconds +
                  " seconds. Flushed those that had finished.");
  }
}

}  // namespace
}  // namespace qj::queue_test
