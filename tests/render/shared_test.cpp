// The process-wide shared context: made on first use on the main thread, peeked, disposed, and
// closed by the main loop's shutdown.
#include <gtest/gtest.h>

#include <thread>

#include "lib/entry.h"
#include "lib/quelt_jobs.h"
#include "render/device.h"
#include "render/render_fixture.h"
#include "render/shared.h"

namespace qj {
namespace {

using render_test::RecordingSink;
using render_test::RenderTest;
using render_test::Value;

class SharedContextTest : public RenderTest {
 protected:
  SharedContextTest() { Trace::install_native_sink(sink); }
  ~SharedContextTest() override { Trace::install_native_sink(nullptr); }

  Value call_static(const char *method) { return engine.call_static("JobRenderContext", method); }
  Value off_main(const char *method) {
    Value out;
    std::thread other([&] { out = call_static(method); });
    other.join();
    return out;
  }

  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
};

TEST_F(SharedContextTest, TheFirstGetMakesATwoLaneContextAndLaterGetsReturnIt) {
  EXPECT_EQ(call_static("peek_shared").object_id(), 0u) << "peek makes nothing";
  const Value shared = call_static("get_shared");
  ASSERT_NE(shared.object_id(), 0u);
  EXPECT_EQ(call_static("get_shared").object_id(), shared.object_id());
  EXPECT_EQ(call_static("peek_shared").object_id(), shared.object_id());
  EXPECT_EQ(engine.call_ok(shared, "get_lanes").size(), 2u);
  EXPECT_TRUE(engine.thread_start_priorities().empty());
}

TEST_F(SharedContextTest, OffTheMainThreadGetAndDisposeAreRefusedAndPeekIsSilent) {
  const Value shared = call_static("get_shared");
  engine.clear_prints();
  EXPECT_EQ(off_main("get_shared").object_id(), 0u);
  EXPECT_EQ(
      errors_containing("JobRenderContext: The shared context can only be read on the main thread.").size(),
      1u);
  EXPECT_EQ(off_main("peek_shared").object_id(), 0u);
  off_main("dispose_shared");
  EXPECT_EQ(errors_containing("JobRenderContext: The shared context can only be disposed on the main thread.")
                .size(),
            1u);
  EXPECT_EQ(engine.prints().size(), 2u);
  EXPECT_EQ(call_static("peek_shared").object_id(), shared.object_id()) << "it stays";
}

TEST_F(SharedContextTest, DisposeWithoutOneIsSilentAndAfterwardsGetMakesANewOne) {
  call_static("dispose_shared");
  EXPECT_TRUE(engine.prints().empty());
  const Value first = call_static("get_shared");
  link(first);
  call_static("dispose_shared");
  EXPECT_EQ(call_static("peek_shared").object_id(), 0u);
  EXPECT_TRUE(lane_handle(first, 0).is_closed()) << "disposed, not only forgotten";
  const Value second = call_static("get_shared");
  EXPECT_NE(second.object_id(), first.object_id());
  EXPECT_EQ(sink->owners(), (std::vector<std::string>{"Compute lane 1/0", "Compute lane 1/1",
                                                      "Compute lane 2/0", "Compute lane 2/1"}));
}

TEST_F(SharedContextTest, TheMainLoopShutdownClosesItUntilTheNextStart) {
  const Value shared = call_static("get_shared");
  link(shared);
  SharedContext::give_share();  // the shutdown of the only main loop
  EXPECT_TRUE(lane_handle(shared, 0).is_closed());
  engine.clear_prints();
  EXPECT_EQ(call_static("get_shared").object_id(), 0u);
  EXPECT_EQ(call_static("peek_shared").object_id(), 0u);
  EXPECT_TRUE(engine.prints().empty());
  SharedContext::take_share();  // the next main-loop start
  EXPECT_NE(call_static("get_shared").object_id(), 0u);
}

// The main loop's shutdown closed every lane it knew of, the shared context's too, while another
// main loop still held its share.
TEST_F(SharedContextTest, AMainLoopShutdownLeavesItsLanesOpenWhileAnotherLoopHoldsAShare) {
  QueltJobs::startup();  // a second main loop
  const Value shared = call_static("get_shared");
  link(shared);
  QueltJobs::shutdown();
  EXPECT_FALSE(lane_handle(shared, 0).is_closed());
  EXPECT_FALSE(lane_handle(shared, 1).is_closed());
  EXPECT_EQ(call_static("get_shared").object_id(), shared.object_id());
}

TEST_F(SharedContextTest, ItStaysOpenUntilTheLastShareIsGivenUp) {
  SharedContext::take_share();  // a second start: two shares now
  const Value shared = call_static("get_shared");
  SharedContext::give_share();
  EXPECT_EQ(call_static("get_shared").object_id(), shared.object_id());
  SharedContext::give_share();
  EXPECT_EQ(call_static("get_shared").object_id(), 0u);
  SharedContext::take_share();  // as the fixture's shutdown expects one
}

}  // namespace
}  // namespace qj

namespace qj {
namespace {

using render_test::Value;

// An engine whose main loop never started (an editor tool, a test run) still deinitializes:
// the shared context is disposed and released there, while the engine still runs.
TEST(SharedContextAtExit, IsDisposedAndReleasedAtSceneDeinitializationAtTheLatest) {
  render_test::Watchdog watchdog{std::chrono::seconds(60)};
  qjhost::Engine engine;
  qjhost::rendering::set_mode(qjhost::rendering::Mode::Device);
  engine.load_entry(&quelt_jobs_library_init);
  engine.initialize();
  const Value shared =
      engine.call_ok(engine.singleton("ClassDB"), "class_call_static",
                     {Value::string_name("JobRenderContext"), Value::string_name("get_shared")});
  const gdx::Ref<JobRenderContext> native =
      gdx::Ref<JobRenderContext>::from_variant(gdx::Variant::from_raw(shared.raw()));
  native->link();
  const LaneHandle lane = gdx::Ref<JobRenderLane>::from_variant(native->get_lanes().get(0))->core()->handle();
  ASSERT_FALSE(lane.submit(LaneTask([](const LaneHandle &) { LaneDevice::current(); })).has_value());
  engine.deinitialize();
  EXPECT_TRUE(lane.is_closed());
  EXPECT_EQ(qjhost::rendering::counters().live_devices(), 0u);
  EXPECT_EQ(qjhost::rendering::counters().guard_violations, 0u);
}

}  // namespace
}  // namespace qj
