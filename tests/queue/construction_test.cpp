// JobQueue as scripts make it: ids, read-only properties, enums, recreate, and the totals object.
#include <gtest/gtest.h>

#include "queue/queue_fixture.h"

namespace qj::queue_test {
namespace {

// Holds a way to make a queue and what its properties must read afterwards. The expected values
// may differ from the requested ones, since construction adjusts some of them.
struct Construction {
  const char *name;
  std::function<Value(QueueTest &)> make;
  std::string id;
  std::int64_t batch_size, num_threads, driver, priority;
  // Compared as a whole list, so an empty one demands that nothing was printed.
  std::vector<std::string> warnings;  // "JobQueue:" warnings the construction printed
};

class ConstructionTest : public QueueTest, public ::testing::WithParamInterface<Construction> {};

// Only construction is tested and no job is given, so any recorded thread start would come from
// the constructor or from reading the properties.
TEST_P(ConstructionTest, ReadsItsConfigurationAndStartsNoThread) {
  const Construction &c = GetParam();
  Value queue = c.make(*this);
  ASSERT_TRUE(queue.object_alive());
  EXPECT_EQ(prop(queue, "id").as_string(), c.id);
  EXPECT_EQ(prop(queue, "batch_size").as_int(), c.batch_size);
  EXPECT_EQ(prop(queue, "num_threads").as_int(), c.num_threads);
  EXPECT_EQ(prop(queue, "driver").as_int(), c.driver);
  EXPECT_EQ(prop(queue, "priority").as_int(), c.priority);
  EXPECT_FALSE(prop(queue, "exiting").as_bool());
  EXPECT_EQ(warnings_containing("JobQueue:"), c.warnings);
  // Nothing starts until the queue takes a job.
  EXPECT_TRUE(engine.thread_start_priorities().empty());
  engine.call_ok(queue, "shutdown");
}

// Adjusted values to note: the manual queue is asked for 4 threads and reports 0, with "(manual)"
// in its id. The custom queue has no driver factory here, so it warns and reads back as kGodot.
INSTANTIATE_TEST_SUITE_P(
    Queues, ConstructionTest,
    ::testing::Values(
        Construction{"New",
                     [](QueueTest &t) { return t.engine.instantiate("JobQueue"); },
                     "JobQueue: Normal 64x4",
                     64,
                     4,
                     kGodot,
                     1,
                     {}},
        Construction{"CreateOnTheMainThread",
                     [](QueueTest &t) {
                       // The arguments are priority 2, batch size 0 and thread count -3. The batch
                       // size is raised to 1 and the thread count to 0, and with no threads the
                       // queue works on the main thread, hence the id "DeferredJobQueue: High 1".
                       return t.engine.call_static("JobQueue", "create", {Value(2), Value(0), Value(-3)});
                     },
                     "DeferredJobQueue: High 1",
                     1,
                     0,
                     kMain,
                     2,
                     {}},
        Construction{"Manual",
                     [](QueueTest &t) { return t.make_queue(kManual, 64, 4, 0); },
                     "JobQueue: Low 64x0 (manual)",
                     64,
                     0,
                     kManual,
                     0,
                     {}},
        Construction{"NativeThreads",
                     [](QueueTest &t) { return t.make_queue(kNative, 64, 3, 1); },
                     "JobQueue: Normal 64x3 (3 Native threads)",
                     64,
                     3,
                     kNative,
                     1,
                     {}},
        Construction{"Custom",
                     [](QueueTest &t) { return t.make_queue(kCustom, 8, 2, 1); },
                     "JobQueue: Normal 8x2",
                     8,
                     2,
                     kGodot,
                     1,
                     {"JobQueue: Driver CUSTOM is set from Native (JobWorker::set_driver_factory). Using "
                      "GODOT_THREADS."}}),
    [](const ::testing::TestParamInfo<Construction> &info) { return std::string(info.param.name); });

TEST_F(QueueTest, EnumsAndNamesAreTheClasss) {
  // The lists are compared in order, and the order agrees with the numbers used elsewhere: LOW is
  // 0 and HIGH is 2.
  EXPECT_EQ(engine.class_enum_constants("JobQueue", "Priority"),
            (std::vector<std::string>{"LOW", "NORMAL", "HIGH"}));
  EXPECT_EQ(engine.class_enum_constants("JobQueue", "Driver"),
            (std::vector<std::string>{"GODOT_THREADS", "NATIVE_THREADS", "WORKER_THREAD_POOL", "MAIN_THREAD",
                                      "CUSTOM", "MANUAL"}));
  EXPECT_EQ(engine.call_static("JobQueue", "priority_name", {Value(0)}).as_string(), "Low");
  EXPECT_EQ(engine.call_static("JobQueue", "priority_name", {Value(2)}).as_string(), "High");
  // Out of the enum's range: refused before the method runs.
  Value ClassDB = engine.singleton("ClassDB");
  // Goes through ClassDB with a number outside the enum, and uses call() because the call may
  // fail. The check asks only that 7 is not quietly treated as "Normal".
  const qjhost::CallResult bad = engine.call(
      ClassDB, "class_call_static", {Value("JobQueue"), Value::string_name("priority_name"), Value(7)});
  EXPECT_NE(bad.value.as_string(), "Normal");
}

// The batch size 16 and priority 2 are chosen to differ from the defaults of 64 and 1, so the id
// of the new queue proves that the settings were carried over.
TEST_F(QueueTest, RecreateGivesAWorkingQueueLikeTheStoppedOne) {
  Value queue = make_queue(kMain, 16, 0, 2);
  engine.call_ok(queue, "shutdown");
  Value fresh = engine.call_ok(queue, "recreate");
  // recreate() returns a separate queue and does not revive the old one, which stays stopped.
  EXPECT_TRUE(prop(queue, "exiting").as_bool());
  EXPECT_FALSE(prop(fresh, "exiting").as_bool());
  EXPECT_EQ(prop(fresh, "id").as_string(), "DeferredJobQueue: High 16");
  // The new queue has its own totals object, so its counts do not run on from those of the stopped
  // queue.
  EXPECT_NE(prop(fresh, "stats").object_id(), prop(queue, "stats").object_id());
  Value job = make_job("again");
  // Matching properties alone would not prove that the queue works, so a job is run through it to
  // completion.
  EXPECT_TRUE(engine.call_ok(fresh, "enqueue", {job}).as_bool());
  ASSERT_TRUE(frames_until([&] { return status(job) == JobStatus::COMPLETED; }));
  engine.call_ok(fresh, "shutdown");
}

TEST_F(QueueTest, DeliveryTotalsStartAtZeroAndScriptsCannotSetThem) {
  Value stats = engine.instantiate("JobDeliveryStats");
  for (const char *name : {"delivered", "discarded", "dispatch_usec"})
    EXPECT_EQ(prop(stats, name).as_int(), 0);
  // The write must be reported as refused, and the next line checks that the value did not change
  // either.
  EXPECT_FALSE(engine.set(stats, "delivered", Value(5)));
  EXPECT_EQ(prop(stats, "delivered").as_int(), 0);
  Value queue = make_queue(kManual);
  EXPECT_EQ(stat(queue, "delivered") + stat(queue, "discarded") + stat(queue, "dispatch_usec"), 0);
  // One object for the queue's life.
  EXPECT_EQ(prop(queue, "stats").object_id(), prop(queue, "stats").object_id());
}

}  // namespace
}  // namespace qj::queue_test
