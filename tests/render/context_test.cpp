// JobRenderContext: construction and lane names, linking, disposal, statistics and fallback.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "render/device.h"
#include "render/render_fixture.h"

namespace qj {
namespace {

using render_test::eventually;
using render_test::RecordingSink;
using render_test::RenderTest;
using render_test::Value;

// Fixture for the context tests. It puts a RecordingSink in place before the test body makes its
// first context, so the names that lanes register while a context is built are caught. The helpers
// go through script calls, so they see the same lanes and statistics a script would.
class ContextTest : public RenderTest {
 protected:
  // Member initializers run before this body, so sink already exists although it is declared last.
  ContextTest() { Trace::install_native_sink(sink); }
  // The sink is installed in Trace, not in the fixture, so it has to be taken out here or it would
  // stay in place after the test.
  ~ContextTest() override { Trace::install_native_sink(nullptr); }

  std::int64_t lane_count(const Value &context) {
    return static_cast<std::int64_t>(engine.call_ok(context, "get_lanes").size());
  }
  std::int64_t stat(const Value &stats, const char *field) { return engine.get(stats, field).as_int(); }

  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
};

// One row: the count passed to create and the number of lanes expected back. The value -100 is
// reserved as a marker for plain instantiation, so it cannot be used as a row that tests a
// negative count.
struct ConstructionCase {
  const char *name;
  std::int64_t asked;  // -100: JobRenderContext.new()
  std::int64_t lanes;
};

// GoogleTest finds this overload by argument type and prints the row's name in failure messages in
// place of its raw bytes.
void PrintTo(const ConstructionCase &c, std::ostream *out) {
  *out << c.name;
}

class ContextConstruction : public ContextTest, public ::testing::WithParamInterface<ConstructionCase> {};

TEST_P(ContextConstruction, MakesItsLanesNamedByContextAndIndexWithoutStartingAThread) {
  // The "New" row carries -100 and takes the instantiate branch, which gives the default of 2
  // lanes. The other rows, such as -3, pass their number on to create.
  const Value context =
      GetParam().asked == -100 ? engine.instantiate("JobRenderContext") : create_context(GetParam().asked);
  ASSERT_EQ(lane_count(context), GetParam().lanes);
  // For CreateFive the list runs from "Compute lane 1/0" to "Compute lane 1/4".
  std::vector<std::string> expected;
  // The test's first context: ids run from 1 over the life of the process.
  for (std::int64_t i = 0; i < GetParam().lanes; ++i)
    expected.push_back("Compute lane 1/" + std::to_string(i));
  // Owners are compared before any link, so the names must be registered by construction itself
  // and in index order.
  EXPECT_EQ(sink->owners(), expected);
  const Value lanes = engine.call_ok(context, "get_lanes");
  for (std::int64_t i = 0; i < GetParam().lanes; ++i) EXPECT_EQ(engine.get(lanes.at(i), "index").as_int(), i);

  EXPECT_TRUE(engine.thread_start_priorities().empty()) << "no lane thread before the first link";
  const Value stats = engine.call_ok(context, "read_stats");
  EXPECT_EQ(stat(stats, "lanes"), GetParam().lanes);
  for (const char *field :
       {"pending", "busy_usec", "sync_wait_peak_usec", "owned_rids", "cached_pipelines", "errors"})
    EXPECT_EQ(stat(stats, field), 0) << field;
}

// Requests of 0 and -3 are raised to 1 lane, since a context has at least one. 64 is the largest
// request that passes unchanged.
INSTANTIATE_TEST_SUITE_P(
    Table, ContextConstruction,
    ::testing::Values(ConstructionCase{"CreateZero", 0, 1}, ConstructionCase{"CreateMinusThree", -3, 1},
                      ConstructionCase{"CreateFive", 5, 5}, ConstructionCase{"New", -100, 2},
                      ConstructionCase{"CreateSixtyFour", 64, 64}),
    [](const ::testing::TestParamInfo<ConstructionCase> &info) { return info.param.name; });

// An unbounded count would exhaust threads and devices.
TEST_F(ContextTest, CreateIsCappedAtSixtyFourLanesWithAWarning) {
  const Value context = create_context(1000);
  EXPECT_EQ(lane_count(context), 64);
  EXPECT_EQ(warnings_containing("JobRenderContext: 1000 lanes asked; using the limit of 64.").size(), 1u);
}

TEST_F(ContextTest, ContextIdsRunInCreationOrderAndTheDefaultIsTwo) {
  const Value first = create_context(1);
  const Value second = engine.call_static("JobRenderContext", "create");
  // The number before the slash is the context, the one after it the lane. The lane index starts
  // again at 0 for the second context, whose two lanes come from calling create without an
  // argument.
  EXPECT_EQ(sink->owners(),
            (std::vector<std::string>{"Compute lane 1/0", "Compute lane 2/0", "Compute lane 2/1"}));
  EXPECT_EQ(engine.class_integer_constant("JobRenderContext", "DEFAULT_LANE_COUNT"), 2);
}

// The second link must be a no-op: with three lanes, two effective links would leave six start
// records instead of three.
TEST_F(ContextTest, LinkStartsEachLaneOnceAtNormalPriority) {
  const Value context = create_context(3);
  link(context);
  link(context);
  EXPECT_EQ(engine.thread_start_priorities(), (std::vector<std::int64_t>{1, 1, 1}));
  // Starting a thread does not mean it has reported itself to the sink yet, so this polls instead
  // of comparing at once.
  EXPECT_TRUE(eventually([&] { return sink->threads().size() == 3; }));
}

TEST_F(ContextTest, LinkAfterDisposeStartsNothingAndItsSubmissionsAreRefusedAsDisposed) {
  const Value context = create_context(2);
  engine.call_ok(context, "dispose");
  const std::shared_ptr<ContextLanes> shared = link(context);
  EXPECT_TRUE(engine.thread_start_priorities().empty());
  // submit returns an empty optional when it accepts a task and a refusal otherwise. link still
  // hands out the shared lanes after dispose, so the refusal has to come from submit.
  std::optional<SubmitRefusal> refusal = shared->submit(LaneTask([](const LaneHandle &) {}), {});
  ASSERT_TRUE(refusal.has_value());
  EXPECT_EQ(refusal->reason, SubmitRefusal::Reason::Disposed);
}

TEST_F(ContextTest, DisposeRunsWhatTheLanesHoldAndASecondDisposeDoesNothing) {
  Trace::set_enabled(true);
  const Value context = create_context(2);
  const std::shared_ptr<ContextLanes> shared = link(context);
  std::atomic<int> ran{0};
  // The tasks hold a reference to ran, which is sound because dispose joins the lanes before this
  // scope ends.
  for (int i = 0; i < 6; ++i) shared->submit(LaneTask([&ran](const LaneHandle &) { ran.fetch_add(1); }), {});
  engine.call_ok(context, "dispose");
  EXPECT_EQ(ran.load(), 6) << "dispose returns after the queued tasks ran";
  const std::vector<std::string> spans = sink->spans();
  // One join span per lane gives 2, and one task span per submission gives 6, however the tasks
  // were spread over the lanes.
  EXPECT_EQ(std::count(spans.begin(), spans.end(), "dispose join"), 2);
  EXPECT_EQ(std::count(spans.begin(), spans.end(), "device task"), 6);
  Trace::set_enabled(false);
  engine.clear_prints();
  engine.call_ok(context, "dispose");
  EXPECT_TRUE(engine.prints().empty());
  const Value stats = engine.call_ok(context, "read_stats");
  EXPECT_EQ(stat(stats, "lanes"), 2) << "the lanes are still counted";
  EXPECT_EQ(stat(stats, "pending"), 0);
}

TEST_F(ContextTest, DisposeOffTheMainThreadIsRefusedAndTheLanesKeepRunning) {
  const Value context = create_context(1);
  link(context);
  // Uses call and not call_ok because this call is expected to report an error.
  std::thread other([&] { engine.call(context, "dispose"); });
  other.join();
  EXPECT_EQ(errors_containing("JobRenderContext: A context must be disposed on the main thread.").size(), 1u);
  // A disposed lane would refuse this task, so running it shows that the refused dispose left the
  // lane open.
  run_on_lane(context, 0, [](const LaneHandle &) {});
}

// dispose is a const method, but it must not hold its bind while it joins: a lane task that
// needs the context exclusively (here: setting its fallback) would wait for the bind while
// dispose waits for the task.
TEST_F(ContextTest, DisposeHoldsNoBindWhileItJoinsTheLanes) {
  const Value context = create_context(1);
  link(context);
  const LaneHandle lane = lane_handle(context, 0);
  std::atomic<bool> set{false};
  // The spin forces the overlap under test. Without it the task could set the fallback and finish
  // before dispose begins, and the test would pass even if dispose kept its bind during the join.
  lane.submit(LaneTask([&](const LaneHandle &own) {
    // dispose closes the lane before it joins; from then on it is waiting for this task.
    while (!own.is_closed()) std::this_thread::yield();
    engine.set(context, "fallback", Value(2));
    set.store(true);
  }));
  engine.call_ok(context, "dispose");
  EXPECT_TRUE(set.load());
  EXPECT_EQ(engine.get(context, "fallback").as_int(), 2);
}

TEST_F(ContextTest, ReadStatsAfterDisposeKeepsBusyTimeAndTakingThePeakResetsIt) {
  const Value context = create_context(2);
  link(context);
  // The task leaves two known traces in the statistics: a wait peak of 77 and at least 2
  // milliseconds of busy time, which is the 2000 microseconds checked after dispose.
  run_on_lane(context, 0, [](const LaneHandle &) {
    LaneDevice::raise_sync_wait_peak(77);
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(2)) std::this_thread::yield();
  });
  EXPECT_TRUE(eventually([&] { return stat(engine.call_ok(context, "read_stats"), "pending") == 0; }));
  // Passing true takes the peak: this call returns 77 and resets it, so the next read gives 0. The
  // polling reads above pass no argument and therefore leave the peak alone.
  EXPECT_EQ(stat(engine.call_ok(context, "read_stats", {Value(true)}), "sync_wait_peak_usec"), 77);
  EXPECT_EQ(stat(engine.call_ok(context, "read_stats"), "sync_wait_peak_usec"), 0);
  engine.call_ok(context, "dispose");
  const Value stats = engine.call_ok(context, "read_stats");
  EXPECT_GE(stat(stats, "busy_usec"), 2000);
  EXPECT_EQ(stat(stats, "owned_rids"), 0);
  EXPECT_EQ(stat(stats, "cached_pipelines"), 0);
}

TEST_F(ContextTest, FallbackStoresZeroToThreeAndRefusesOtherValues) {
  const Value context = create_context(1);
  EXPECT_TRUE(engine.set(context, "fallback", Value(0)));
  EXPECT_EQ(engine.get(context, "fallback").as_int(), 0);
  // 4 and -1 lie just outside the accepted range on either side. The 0 stored before must survive
  // both, and as new contexts start at 1 here, a reset to the default would show.
  for (std::int64_t bad : {4, -1}) {
    engine.clear_prints();
    engine.call(context, "set_fallback", {Value(bad)});
    EXPECT_FALSE(errors_containing("invalid JobFallback variant").empty()) << bad;
    EXPECT_EQ(engine.get(context, "fallback").as_int(), 0);
  }
}

TEST_F(ContextTest, DeviceAvailabilityFollowsTheRenderingServer) {
  const Value context = create_context(1);
  EXPECT_TRUE(engine.call_ok(context, "is_device_available").as_bool());
  // The same context changes its answer after the mode switch, so availability is looked up on
  // each call and not stored at construction.
  qjhost::rendering::set_mode(qjhost::rendering::Mode::Headless);
  EXPECT_FALSE(engine.call_ok(context, "is_device_available").as_bool());
}

TEST_F(ContextTest, DroppingTheLastReferenceWaitsForTheQueuedTasks) {
  std::atomic<int> ran{0};
  {
    // Locals are destroyed in reverse order, so shared goes first and context last. The wait
    // therefore happens when context is released, and ran lives outside the block so that the
    // tasks can still write to it.
    Value context = create_context(2);
    const std::shared_ptr<ContextLanes> shared = link(context);
    for (int i = 0; i < 4; ++i)
      shared->submit(LaneTask([&ran](const LaneHandle &) { ran.fetch_add(1); }), {});
  }
  EXPECT_EQ(ran.load(), 4);
}

TEST_F(ContextTest, ALaneObjectOutlivesItsContextAndRefusesWork) {
  Value lane;
  {
    const Value context = create_context(1);
    link(context);
    lane = engine.call_ok(context, "get_lanes").at(0);
  }
  const Value stats = engine.call_ok(lane, "read_stats");
  EXPECT_EQ(engine.get(stats, "lanes").as_int(), 1);
  EXPECT_EQ(engine.call_ok(lane, "pending_count").as_int(), 0);
  // Goes through the native object to reach submit directly. A returned refusal, meaning has_value
  // is true, is the expected outcome because the context has already closed the lane.
  const gdx::Ref<JobRenderLane> native = gdx::Ref<JobRenderLane>::from_variant(to_gdx(lane));
  EXPECT_TRUE(native->core()->handle().submit(LaneTask([](const LaneHandle &) {})).has_value());
}

TEST_F(ContextTest, ScriptFacingShapeOfTheContextClass) {
  const Value methods = engine.class_method_list("JobRenderContext");
  std::vector<std::string> names;
  std::vector<std::int64_t> flags;
  for (std::size_t i = 0; i < methods.size(); ++i) {
    names.push_back(methods.at(i).get("name").as_string());
    flags.push_back(methods.at(i).get("flags").as_int());
  }
  // Order matters here, since names and flags are filled in the same loop and compared position by
  // position. A newly bound method needs an entry at the same index in both lists; for example,
  // create at index 0 pairs with kStatic.
  EXPECT_EQ(names, (std::vector<std::string>{"create", "is_device_available", "get_shared", "peek_shared",
                                             "dispose_shared", "read_stats", "get_lanes", "dispose",
                                             "get_fallback", "set_fallback"}));
  constexpr std::int64_t kStatic = QGD_METHOD_FLAG_NORMAL | QGD_METHOD_FLAG_STATIC;
  constexpr std::int64_t kConst = QGD_METHOD_FLAG_NORMAL | QGD_METHOD_FLAG_CONST;
  EXPECT_EQ(flags, (std::vector<std::int64_t>{kStatic, kConst, kStatic, kStatic, kStatic, kConst, kConst,
                                              kConst, kConst, QGD_METHOD_FLAG_NORMAL}));
  const Value fallback = engine.class_property_list("JobRenderContext").at(0);
  EXPECT_EQ(fallback.get("name").as_string(), "fallback");
  EXPECT_EQ(fallback.get("hint").as_int(), QGD_HINT_ENUM);
  EXPECT_EQ(fallback.get("hint_string").as_string(), "Context:0,Error:1,CpuPath:2,Refuse:3");
  EXPECT_TRUE(engine.class_flags("JobRenderLane").has_value());
  // The class is registered, as the line above checks, yet creating one from a script gives nil.
  EXPECT_TRUE(engine.instantiate("JobRenderLane").is_nil()) << "lanes exist only through their context";
}

}  // namespace
}  // namespace qj
