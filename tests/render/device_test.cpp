// A lane thread's own device: made once, only there; the pipeline cache; tracked RIDs; and a
// device or cache entries freed behind the lane's back.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "drivers/godot_threads.h"
#include "render/device.h"
#include "render/render_fixture.h"

namespace qj {
namespace {

using qjhost::rendering::counters;
using qjhost::rendering::device_calls;
using render_test::RenderTest;
using render_test::Value;

// Fixture for the device tests. Most tests call start and then do their device work inside
// run_on_lane, because a lane hands out its device and pipelines only on its own thread.
// Statistics and the recorded device calls are read from the main thread afterwards.
class DeviceTest : public RenderTest {
 protected:
  // Registers the kernel under the name that the tests pass to shader_file.
  DeviceTest() { register_kernel("add_one"); }

  // A one-lane context, linked; its lane object.
  Value start(std::int64_t lanes = 1) {
    context = create_context(lanes);
    link(context);
    return engine.call_ok(context, "get_lanes").at(0);
  }
  Value lane(std::int64_t index) { return engine.call_ok(context, "get_lanes").at(index); }
  // Only for a pipeline dictionary that holds the key, because the converted RID is dereferenced
  // directly. Tests check the size first where the result might be empty.
  std::uint64_t rid(const Value &pipeline, const char *key) {
    return static_cast<std::uint64_t>(RenderTest::to_gdx(pipeline.get(Value(key))).try_as<gdx::Rid>()->id);
  }
  std::int64_t stat(const char *field) {
    return engine.get(engine.call_ok(context, "read_stats"), field).as_int();
  }

  // Set by start, or directly by a test that builds its own context; lane and stat read it, so
  // neither may be called before that. Being a member of the derived class, it is released before
  // the base fixture is torn down.
  Value context;
};

TEST_F(DeviceTest, EachLaneMakesOneDeviceOnItsOwnThreadOnFirstUse) {
  const Value first = start(2);
  const Value second = lane(1);
  EXPECT_EQ(engine.call_ok(first, "get_device").object_id(), 0u) << "null off the lane's thread";
  EXPECT_EQ(counters().devices_created, 0u) << "made lazily";

  std::thread::id lane_thread;
  qjhost::ObjectId device = 0;
  // The first call inside the task creates the device and the second must return the same one.
  // Asking the second lane from this thread gives null, because what counts is the calling thread
  // and not whether some lane thread is calling.
  run_on_lane(context, 0, [&](const LaneHandle &) {
    lane_thread = std::this_thread::get_id();
    device = engine.call_ok(first, "get_device").object_id();
    EXPECT_EQ(engine.call_ok(first, "get_device").object_id(), device);
    EXPECT_EQ(engine.call_ok(second, "get_device").object_id(), 0u)
        << "another lane's device is not handed out";
  });
  EXPECT_NE(device, 0u);
  EXPECT_EQ(counters().devices_created, 1u);
  // Null again, although the device now exists: the thread check does not depend on whether a
  // device was made.
  EXPECT_EQ(engine.call_ok(first, "get_device").object_id(), 0u);

  engine.call_ok(context, "dispose");
  const std::vector<qjhost::rendering::DeviceCall> finalized = device_calls("finalize");
  // Only one of the two lanes ever made a device, so there is a single finalize.
  ASSERT_EQ(finalized.size(), 1u);
  EXPECT_EQ(finalized[0].device, device);
  EXPECT_EQ(finalized[0].thread, lane_thread) << "destroyed on its own thread";
}

TEST_F(DeviceTest, AFactoryWithoutADeviceIsCalledOnceAndTheLaneStaysWithoutOne) {
  // The counter is atomic and shared because the factory runs on the lane thread while the test
  // reads the count from the main thread.
  auto calls = std::make_shared<std::atomic<int>>(0);
  DeviceSource source{std::make_shared<const std::function<gdx::Object()>>([calls] {
    calls->fetch_add(1);
    return gdx::Object();
  })};
  // with_parts takes the device source as an argument, which lets the test supply a factory that
  // returns a null object.
  context = to_host(JobRenderContext::with_parts(1, std::make_shared<GodotThreads>(), source).variant());
  link(context);
  const Value own = lane(0);
  run_on_lane(context, 0, [&](const LaneHandle &) {
    EXPECT_EQ(engine.call_ok(own, "get_device").object_id(), 0u);
    EXPECT_EQ(engine.call_ok(own, "get_device").object_id(), 0u);
    EXPECT_TRUE(engine.call_ok(own, "get_compute_pipeline", {shader_file("add_one")}).size() == 0);
  });
  // Three calls needed a device, but the factory ran once, so the lane remembers the empty result
  // instead of trying again.
  EXPECT_EQ(calls->load(), 1);
}

TEST_F(DeviceTest, HeadlessLanesGetNoDevice) {
  // The mode is set before the context is built, so the lane never sees a rendering server that
  // could give it a device.
  qjhost::rendering::set_mode(qjhost::rendering::Mode::Headless);
  const Value own = start();
  run_on_lane(context, 0,
              [&](const LaneHandle &) { EXPECT_EQ(engine.call_ok(own, "get_device").object_id(), 0u); });
  EXPECT_EQ(counters().devices_created, 0u);
}

TEST_F(DeviceTest, PipelinesAreCachedByPathAndOtherwiseByObject) {
  const Value own = start();
  const Value by_path_a = shader_file("add_one", "res://add_one.glsl");
  const Value by_path_b = shader_file("add_one", "res://add_one.glsl");
  const Value loose_a = shader_file("add_one");
  const Value loose_b = shader_file("add_one");
  // The two files that share a path give one entry, and the two without a path give one each,
  // hence 3 shaders created and 3 cached pipelines. The second request for loose_a is a hit and
  // adds nothing.
  run_on_lane(context, 0, [&](const LaneHandle &) {
    const Value a = engine.call_ok(own, "get_compute_pipeline", {by_path_a});
    const Value b = engine.call_ok(own, "get_compute_pipeline", {by_path_b});
    ASSERT_EQ(a.keys().size(), 2u);
    EXPECT_EQ(a.keys()[0].as_string(), "shader");
    EXPECT_EQ(a.keys()[1].as_string(), "pipeline");
    EXPECT_EQ(rid(a, "shader"), rid(b, "shader"));
    EXPECT_EQ(rid(a, "pipeline"), rid(b, "pipeline"));
    const Value c = engine.call_ok(own, "get_compute_pipeline", {loose_a});
    const Value d = engine.call_ok(own, "get_compute_pipeline", {loose_b});
    EXPECT_NE(rid(c, "pipeline"), rid(d, "pipeline"));
    EXPECT_EQ(rid(c, "pipeline"), rid(engine.call_ok(own, "get_compute_pipeline", {loose_a}), "pipeline"));
  });
  EXPECT_EQ(device_calls("shader_create_from_spirv").size(), 3u);
  EXPECT_EQ(stat("cached_pipelines"), 3);
  // The pipeline is in the cache by now, yet a caller off the lane's thread still gets an empty
  // dictionary.
  EXPECT_EQ(engine.call_ok(own, "get_compute_pipeline", {by_path_a}).size(), 0u) << "empty off the lane";
  EXPECT_EQ(engine.call_ok(own, "get_compute_pipeline", {Value()}).size(), 0u);
}

TEST_F(DeviceTest, AShaderThatIsNotComputeCachesNothingFreesItsShaderAndIsTriedAgain) {
  const Value own = start();
  const Value vertex_only = shader_file("");
  run_on_lane(context, 0, [&](const LaneHandle &) {
    // A failure is not remembered: each of the two calls creates a shader, gets no pipeline from
    // it and frees the shader again, which gives 2 creations and 2 frees.
    EXPECT_EQ(engine.call_ok(own, "get_compute_pipeline", {vertex_only}).size(), 0u);
    EXPECT_EQ(engine.call_ok(own, "get_compute_pipeline", {vertex_only}).size(), 0u);
  });
  const auto created = device_calls("shader_create_from_spirv");
  ASSERT_EQ(created.size(), 2u);
  const auto freed = device_calls("free_rid");
  ASSERT_EQ(freed.size(), 2u);
  EXPECT_EQ(freed[0].rid, created[0].rid);
  EXPECT_EQ(stat("cached_pipelines"), 0);
}

TEST_F(DeviceTest, LeavingFreesEachPipelineBeforeItsShaderAndThenTheDevice) {
  const Value own = start();
  const Value file = shader_file("add_one", "res://add_one.glsl");
  std::uint64_t shader = 0, pipeline = 0;
  run_on_lane(context, 0, [&](const LaneHandle &) {
    const Value p = engine.call_ok(own, "get_compute_pipeline", {file});
    shader = rid(p, "shader");
    pipeline = rid(p, "pipeline");
  });
  engine.call_ok(context, "dispose");
  // Keeps only the frees and the finalize, in call order. A finalize carries no RID and is
  // recorded with 0, hence "finalize 0".
  std::vector<std::string> tail;
  for (const auto &call : device_calls()) {
    if (call.method == "free_rid" || call.method == "finalize")
      tail.push_back(call.method + " " + std::to_string(call.rid));
  }
  // The order matters because freeing a shader also takes its pipeline with it. Freeing the shader
  // first would leave the later pipeline free pointing at a dead RID.
  EXPECT_EQ(tail, (std::vector<std::string>{"free_rid " + std::to_string(pipeline),
                                            "free_rid " + std::to_string(shader), "finalize 0"}));
  EXPECT_TRUE(warnings_containing("leaked").empty());
}

// A script may free what the cache holds (directly, or through its shader); a hit checks the
// pipeline and builds it again instead of handing out a dead RID.
TEST_F(DeviceTest, APipelineFreedBehindTheCacheIsBuiltAgainOnTheNextHit) {
  const Value own = start();
  const Value file = shader_file("add_one", "res://add_one.glsl");
  run_on_lane(context, 0, [&](const LaneHandle &) {
    const Value device = engine.call_ok(own, "get_device");
    const Value first = engine.call_ok(own, "get_compute_pipeline", {file});
    engine.call_ok(device, "free_rid", {first.get(Value("shader"))});  // takes the pipeline with it
    const Value second = engine.call_ok(own, "get_compute_pipeline", {file});
    ASSERT_EQ(second.size(), 2u);
    EXPECT_NE(rid(second, "pipeline"), rid(first, "pipeline"));
    EXPECT_TRUE(
        engine.call_ok(device, "compute_pipeline_is_valid", {second.get(Value("pipeline"))}).as_bool());
  });
  engine.call_ok(context, "dispose");
  // After the rebuild, neither the cache nor dispose may free the first shader or pipeline again,
  // since both are already gone. A second free would be counted here.
  EXPECT_EQ(counters().invalid_frees, 0u);
}

TEST_F(DeviceTest, FreeRidsSkipsWhatTheCacheOwnsAndForgetsEveryGivenRid) {
  const Value own = start();
  const Value file = shader_file("add_one", "res://add_one.glsl");
  Value pipeline;
  Value buffer;
  run_on_lane(context, 0, [&](const LaneHandle &) {
    const Value device = engine.call_ok(own, "get_device");
    pipeline = engine.call_ok(own, "get_compute_pipeline", {file});
    buffer = engine.call_ok(device, "storage_buffer_create", {Value(16)});
    // The list holds the buffer twice and one zero RID, which must come out as a single owned RID.
    Value tracked = Value::typed_array(QGD_TYPE_RID);
    tracked.push_back(buffer);
    tracked.push_back(buffer);
    tracked.push_back(Value::rid(0));
    engine.call_ok(own, "track_rids", {tracked});
  });
  EXPECT_EQ(stat("owned_rids"), 1) << "zero ignored, a repeated RID counted once";
  // Mixes what the cache owns with the tracked buffer and a zero. Only the buffer may reach
  // free_rid, as freeing the shader or pipeline would leave the cache with dead entries.
  Value everything = Value::typed_array(QGD_TYPE_RID);
  everything.push_back(pipeline.get(Value("shader")));
  everything.push_back(pipeline.get(Value("pipeline")));
  everything.push_back(buffer);
  everything.push_back(Value::rid(0));
  engine.call_ok(own, "free_rids_async", {everything});
  // This call also serves as a barrier: it runs on the same lane after the asynchronous free, so
  // the checks below see its result.
  run_on_lane(context, 0, [&](const LaneHandle &) {
    const Value device = engine.call_ok(own, "get_device");
    EXPECT_TRUE(
        engine.call_ok(device, "compute_pipeline_is_valid", {pipeline.get(Value("pipeline"))}).as_bool());
  });
  EXPECT_EQ(stat("owned_rids"), 0);
  EXPECT_EQ(stat("cached_pipelines"), 1);
  EXPECT_EQ(device_calls("free_rid").size(), 1u) << "only the buffer";
}

TEST_F(DeviceTest, TrackRidsOffTheLaneChangesNothing) {
  const Value own = start();
  Value rids = Value::typed_array(QGD_TYPE_RID);
  rids.push_back(Value::rid(12345));
  engine.call_ok(own, "track_rids", {rids});
  // The empty task gives the lane a chance to handle anything track_rids might have queued, so the
  // 0 below is not just an early read.
  run_on_lane(context, 0, [](const LaneHandle &) {});
  EXPECT_EQ(stat("owned_rids"), 0);
}

// A file without a path is cached under its instance id, which never comes back once the file
// is gone: such entries are dropped, so building shader files at run time does not grow the
// device without bound.
TEST_F(DeviceTest, EntriesOfShaderFilesThatNoLongerExistAreDropped) {
  const Value own = start();
  // Declared outside the block so that the RIDs can still be checked after the shader file itself
  // is gone.
  Value pipeline;
  {
    const Value file = shader_file("add_one");
    run_on_lane(context, 0,
                [&](const LaneHandle &) { pipeline = engine.call_ok(own, "get_compute_pipeline", {file}); });
  }
  const Value next = shader_file("add_one");
  run_on_lane(context, 0, [&](const LaneHandle &) {
    // Asking for a pipeline for the new file is the step after which the old entry must be gone.
    // The old pipeline is then invalid on the device and the count is 1, not 2.
    engine.call_ok(own, "get_compute_pipeline", {next});
    const Value device = engine.call_ok(own, "get_device");
    EXPECT_FALSE(
        engine.call_ok(device, "compute_pipeline_is_valid", {pipeline.get(Value("pipeline"))}).as_bool());
  });
  EXPECT_EQ(stat("cached_pipelines"), 1);
}

// The engine's compute examples free their device when done; a lane must not use it afterwards.
TEST_F(DeviceTest, ADeviceFreedByAScriptIsNeverUsedAgain) {
  const Value own = start();
  const Value file = shader_file("add_one", "res://add_one.glsl");
  run_on_lane(context, 0, [&](const LaneHandle &) {
    const Value device = engine.call_ok(own, "get_device");
    engine.call_ok(own, "get_compute_pipeline", {file});
    // Freed on the lane's own thread, between two uses by the same task. The next get_device must
    // give null instead of the dead object or a newly made device.
    engine.free(device);
    EXPECT_EQ(engine.call_ok(own, "get_device").object_id(), 0u);
    EXPECT_EQ(engine.call_ok(own, "get_compute_pipeline", {file}).size(), 0u);
  });
  Value rids = Value::typed_array(QGD_TYPE_RID);
  rids.push_back(Value::rid(42));
  // The lane still accepts this request and later leaves normally. Both paths would normally use
  // the device, so both have to notice that it is gone.
  engine.call_ok(own, "free_rids_async", {rids});
  engine.call_ok(context, "dispose");
  EXPECT_EQ(counters().devices_created, 1u) << "no second device";
  EXPECT_EQ(stat("cached_pipelines"), 0);
}

TEST_F(DeviceTest, ResourcesLeftOnADeviceAreReportedWhenItIsDestroyed) {
  const Value own = start();
  // These buffers are neither tracked nor cached, so the lane does not know about them and cannot
  // free them before it destroys the device.
  run_on_lane(context, 0, [&](const LaneHandle &) {
    const Value device = engine.call_ok(own, "get_device");
    engine.call_ok(device, "storage_buffer_create", {Value(4)});
    engine.call_ok(device, "storage_buffer_create", {Value(4)});
    engine.call_ok(device, "uniform_buffer_create", {Value(4)});
  });
  engine.call_ok(context, "dispose");
  // Leaks are counted per type and the wording follows the count: two storage buffers give "RIDs
  // ... were", one uniform buffer gives "RID ... was".
  EXPECT_EQ(warnings_containing("2 RIDs of type \"StorageBuffer\" were leaked.").size(), 1u);
  EXPECT_EQ(warnings_containing("1 RID of type \"UniformBuffer\" was leaked.").size(), 1u);
}

}  // namespace
}  // namespace qj
