// The ends of contexts and lanes that a script does not plan: a last reference released on a
// lane thread, a lane blocked on a main-thread engine service while the main thread waits for
// it, and contexts nobody released when the main loop ends.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "render/render_fixture.h"

namespace qj {
namespace {

using render_test::eventually;
using render_test::RenderTest;
using render_test::Value;

// No thread waits for itself: the lane closes, and its join is made on the main thread.
TEST_F(RenderTest, AContextReleasedOnItsOwnLaneThreadHandsTheJoinsToTheMainThread) {
  std::atomic<bool> released{false};
  {
    Value context = create_context(2);
    link(context);
    const LaneHandle lane = lane_handle(context, 0);
    auto holder = std::make_shared<Value>(context);
    context = Value();
    lane.submit(LaneTask([holder, &released](const LaneHandle &) mutable {
      *holder = Value();  // the last reference
      released.store(true);
    }));
    holder.reset();
    ASSERT_TRUE(eventually([&] { return released.load(); }));
    EXPECT_TRUE(lane.is_closed());
  }
  ASSERT_TRUE(engine.frames_until([&] { return engine.thread_start_priorities().size() == 2; }));
  engine.frame();
  EXPECT_TRUE(errors_containing("wait to finish").empty()) << "a thread tried to join itself";
}

// A lane thread never waits for another lane either: the other lane may be waiting for it.
TEST_F(RenderTest, ALaneReleasedOnAnotherLaneThreadIsNotJoinedThere) {
  Value first = create_context(1);
  Value second = create_context(1);
  link(first);
  link(second);
  std::atomic<bool> first_done{false};
  std::atomic<bool> second_done{false};
  lane_handle(second, 0).submit(LaneTask([&](const LaneHandle &) {
    while (!first_done.load()) std::this_thread::yield();
    second_done.store(true);
  }));
  auto holder = std::make_shared<Value>(second);
  second = Value();
  lane_handle(first, 0).submit(LaneTask([holder, &first_done](const LaneHandle &) {
    *holder = Value();  // the second context's last reference
    first_done.store(true);
  }));
  holder.reset();
  ASSERT_TRUE(engine.frames_until([&] { return second_done.load(); }));
  engine.frame();
  run_on_lane(first, 0, [](const LaneHandle &) {});
}

// ImageTexture3D.get_data off the main thread waits for the main thread's next flush, as the
// engine's blocking rendering-server getters do; a main thread that only waited would hang.
TEST_F(RenderTest, DisposeKeepsTheRenderingServerFlushingWhileALaneWaitsForIt) {
  const Value context = create_context(1);
  link(context);
  const Value texture = engine.instantiate("ImageTexture3D");
  Value layers = Value::array();
  layers.push_back(Value(1));
  engine.call_ok(texture, "create", {Value(5), Value(1), Value(1), Value(1), Value(false), layers});
  std::atomic<bool> read{false};
  lane_handle(context, 0).submit(LaneTask([&](const LaneHandle &) {
    engine.call_ok(texture, "get_data");
    read.store(true);
  }));
  engine.call_ok(context, "dispose");
  EXPECT_TRUE(read.load());
}

TEST_F(RenderTest, DroppingAContextKeepsTheRenderingServerFlushingToo) {
  const Value texture = engine.instantiate("ImageTexture3D");
  engine.call_ok(texture, "create", {Value(5), Value(1), Value(1), Value(1), Value(false), Value::array()});
  std::atomic<bool> read{false};
  {
    const Value context = create_context(1);
    link(context);
    lane_handle(context, 0).submit(LaneTask([&](const LaneHandle &) {
      engine.call_ok(texture, "get_data");
      read.store(true);
    }));
  }
  EXPECT_TRUE(read.load());
}

// A context kept in a global or a reference cycle is never released before the engine goes:
// its lanes are closed and joined when the main loop shuts down.
TEST_F(RenderTest, LanesOfContextsNobodyReleasedStopWithTheMainLoop) {
  const Value kept = create_context(2);
  link(kept);
  engine.shutdown();
  EXPECT_TRUE(lane_handle(kept, 0).is_closed());
  EXPECT_TRUE(lane_handle(kept, 1).is_closed());
  std::size_t threads = 0;
  for (const std::string &object : engine.leaked_objects()) threads += object.starts_with("<Thread#") ? 1 : 0;
  EXPECT_EQ(threads, 0u);
  EXPECT_EQ(qjhost::rendering::counters().live_devices(), 0u);
}

}  // namespace
}  // namespace qj
