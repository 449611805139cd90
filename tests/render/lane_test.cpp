// JobRenderLane: starting its thread, the task loop, its trace spans and its script methods.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "core/completion.h"
#include "core/shared.h"
#include "render/render_fixture.h"

namespace qj {
namespace {

using render_test::eventually;
using render_test::RecordingSink;
using render_test::RenderTest;
using render_test::Value;

class LaneTest : public RenderTest {
 protected:
  // The sink is process-wide, so it is removed here lest it record the next test. This runs after
  // TearDown, so a sink stays installed while the lanes shut down.
  ~LaneTest() override { Trace::install_native_sink(nullptr); }
  Value lane(const Value &context, std::int64_t index) {
    return engine.call_ok(context, "get_lanes").at(index);
  }
  std::shared_ptr<LaneCore> core(const Value &lane) {
    return gdx::Ref<JobRenderLane>::from_variant(to_gdx(lane))->core();
  }
};

TEST_F(LaneTest, AFailedStartIsReportedOnceClosesTheLaneAndIsNeverTriedAgain) {
  // The fault is set before the link, because linking is what starts the lane threads.
  engine.faults().thread_start_fails = [](int index) { return index == 0; };
  const Value context = create_context(2);
  const std::shared_ptr<ContextLanes> shared = link(context);
  EXPECT_EQ(
      errors_containing("JobRenderLane: Could not start lane 0 (Thread.start() returned error 22).").size(),
      1u);
  EXPECT_TRUE(lane_handle(context, 0).is_closed());
  link(context);
  // The second link must not try lane 0 again: the two recorded starts are one per lane from the
  // first link.
  EXPECT_EQ(engine.thread_start_priorities().size(), 2u) << "lane 0 once, lane 1 once";
  std::atomic<int> ran{0};
  for (int i = 0; i < 3; ++i)
    EXPECT_FALSE(shared->submit(LaneTask([&ran](const LaneHandle &) { ran.fetch_add(1); }), {}).has_value())
        << "the other lane takes every task";
  EXPECT_TRUE(eventually([&] { return ran.load() == 3; }));
}

TEST_F(LaneTest, AStartAfterDisposeSpawnsNothing) {
  const Value context = create_context(1);
  const Value own = lane(context, 0);
  // Disposing before the first link closes the lane, so the link that follows finds nothing to
  // start and the handle refuses tasks.
  engine.call_ok(own, "dispose");
  link(context);
  EXPECT_TRUE(engine.thread_start_priorities().empty());
  EXPECT_TRUE(lane_handle(context, 0).submit(LaneTask([](const LaneHandle &) {})).has_value());
}

TEST_F(LaneTest, DisposeOffTheMainThreadIsRefusedWithTheLaneIndex) {
  const Value context = create_context(2);
  link(context);
  const Value second = lane(context, 1);
  // The plain call is used, not call_ok, because this call is expected to report an error.
  std::thread other([&] { engine.call(second, "dispose"); });
  other.join();
  EXPECT_EQ(errors_containing("JobRenderLane: Lane 1 must be disposed on the main thread.").size(), 1u);
  // The refused dispose must leave the lane working; this helper fails the test if the lane
  // refuses the task or does not finish it.
  run_on_lane(context, 1, [](const LaneHandle &) {});
}

TEST_F(LaneTest, DisposeRunsTheQueuedTasksAndZeroesTheResourceCounters) {
  const Value context = create_context(1);
  link(context);
  const Value own = lane(context, 0);
  std::atomic<int> ran{0};
  const LaneHandle handle = lane_handle(context, 0);
  for (int i = 0; i < 5; ++i) handle.submit(LaneTask([&ran](const LaneHandle &) { ran.fetch_add(1); }));
  engine.call_ok(own, "dispose");
  // The count is read without waiting: dispose has to run the five queued tasks before it returns.
  // That also keeps the captured reference to the local counter valid.
  EXPECT_EQ(ran.load(), 5);
  const Value stats = engine.call_ok(own, "read_stats");
  EXPECT_EQ(engine.get(stats, "pending").as_int(), 0);
  EXPECT_EQ(engine.get(stats, "owned_rids").as_int(), 0);
  EXPECT_EQ(engine.call_ok(own, "pending_count").as_int(), 0);
}

// A task is expected to return normally; one that throws is caught in the lane's loop, what it
// held is released, and the lane goes on serving.
TEST_F(LaneTest, ATaskThatThrowsIsReportedAndTheLaneGoesOn) {
  const Value context = create_context(1);
  link(context);
  auto held = std::make_shared<int>(7);
  std::weak_ptr<int> watch = held;
  // The pointer is moved into the closure, which leaves the task as its owner. The weak pointer
  // can then expire only when the lane has destroyed the failed task.
  lane_handle(context, 0).submit(LaneTask([held = std::move(held)](const LaneHandle &) {
    throw std::runtime_error("no more memory");
  }));
  // This second task is a barrier. Tasks run oldest first, so once it has finished, the failed one
  // has been caught, reported and released, and the checks below need no wait of their own.
  run_on_lane(context, 0, [](const LaneHandle &) {});
  EXPECT_TRUE(watch.expired()) << "the failed task was released";
  EXPECT_EQ(errors_containing("JobRenderLane: A task on lane 0 failed: no more memory").size(), 1u);
}

// A job's lane task carries its completion: a task that fails still hands the job's key back.
TEST_F(LaneTest, AFailedTaskStillHandsItsKeyBack) {
  const Value context = create_context(1);
  link(context);
  auto queue = std::make_shared<QueueShared>([] {});
  queue->accept(std::vector<Key>{7}, false);
  // The key has to be claimed before a completion is made for it, so that there is a job in
  // progress to hand back.
  ASSERT_EQ(queue->claim(), std::optional<Key>(7));
  // The body never touches the completion, so the key's result can come only from the release of
  // the failed task.
  lane_handle(context, 0).submit(LaneTask([completion = Completion(queue, 7)](const LaneHandle &) {
    throw std::runtime_error("lost device");
  }));
  EXPECT_TRUE(eventually([&] { return queue->pending_result_count() == 1; }));
  queue->stop();
}

TEST_F(LaneTest, DeviceTaskSpansOpenOnlyWhileTracingIsOn) {
  auto sink = std::make_shared<RecordingSink>();
  Trace::install_native_sink(sink);
  const Value context = create_context(1);
  link(context);
  run_on_lane(context, 0, [](const LaneHandle &) {});
  EXPECT_TRUE(sink->spans().empty());
  Trace::set_enabled(true);
  run_on_lane(context, 0, [](const LaneHandle &) {});
  // Tracing is a process-wide switch, so it goes off again before the checks.
  Trace::set_enabled(false);
  EXPECT_EQ(sink->spans(), (std::vector<std::string>{"device task"}));
  // The helper returns when the task no longer counts as pending, which may be before the span is
  // closed, so the end is waited for.
  EXPECT_TRUE(eventually([&] { return sink->ended() == 1; }));
  // One entry after two tasks shows that the thread registers once, not per task. The label ends
  // in the context's number and the lane's index.
  EXPECT_EQ(sink->threads(), (std::vector<std::string>{"Compute lane 1/0"}));
}

TEST_F(LaneTest, ScriptFacingShapeOfTheLaneClass) {
  const Value methods = engine.class_method_list("JobRenderLane");
  std::vector<std::string> names;
  for (std::size_t i = 0; i < methods.size(); ++i) {
    names.push_back(methods.at(i).get("name").as_string());
    EXPECT_EQ(methods.at(i).get("flags").as_int(), QGD_METHOD_FLAG_NORMAL | QGD_METHOD_FLAG_CONST)
        << names.back();
  }
  // The comparison covers the order as well as the names, so adding, renaming or reordering a
  // bound method means changing this list.
  EXPECT_EQ(names,
            (std::vector<std::string>{"get_index", "pending_count", "read_stats", "get_device",
                                      "get_compute_pipeline", "track_rids", "free_rids_async", "dispose"}));
}

}  // namespace
}  // namespace qj
