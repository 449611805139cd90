// The compute resource methods: what each makes (types, ids, texture shapes, usage bits), the
// readback of images, the lane check off a lane; and the faults a script can cause on the lane:
// a blocking engine getter inside a resource method, a compute list left open, a set freed behind
// the cache, one uniform under two keys, a texture the script freed itself.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <thread>

#include "job/compute_fixture.h"
#include "render/getter_rescue.h"

namespace qj::job_test {
namespace {

using qjhost::Engine;

// Four bytes a pixel, counting up from 1, so a 2 x 1 image holds 1 to 8 and a readback shows
// misplaced bytes. The count wraps to 0 at the 256th byte.
Value rgba_image(Engine &engine, int width, int height) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width * height * 4));
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i + 1);
  return engine.call_static(
      "Image", "create_from_data",
      {Value(width), Value(height), Value(false), Value(5), Value::packed_bytes(bytes)});
}

// A 2 x 2 x 2 volume; the number of layers must equal the depth passed to create.
Value texture_3d(Engine &engine) {
  Value layers = Value::array();
  for (int i = 0; i < 2; ++i) layers.push_back(rgba_image(engine, 2, 2));
  const Value texture = engine.instantiate("ImageTexture3D");
  engine.call_ok(texture, "create", {Value(5), Value(2), Value(2), Value(2), Value(false), layers});
  return texture;
}

// The smallest answer for _provide_uniforms: an array with one set, which holds one uniform under
// the given key.
Value sets_of(const Value &key, const Value &uniform) {
  Value set = Value::dictionary();
  set.set(key, uniform);
  Value sets = Value::array();
  sets.push_back(set);
  return sets;
}

// A sampled texture's uniform lists the sampler before the texture, so the last id is the texture;
// with a single id it is that one. The uniform must have an id, or the index would wrap.
Value last_id(const Value &uniform) {
  const Value ids = Engine::current().call_ok(uniform, "get_ids");
  return ids.at(ids.size() - 1);
}

TEST_F(ComputeTest, TheResourceMethodsMakeTheTabledResources) {
  auto state = std::make_shared<ComputeScriptState>();
  // A kernel that binds nothing lets the hook return no sets, so the resources can be made and
  // inspected without fitting a shader's layout.
  state->shader = shader_file(kNoSetsKernel);
  const Value image = rgba_image(engine, 2, 1);
  const Value volume = texture_3d(engine);
  // Type starts at -1, which no expected row uses, so an entry that was not filled in cannot pass.
  struct Made {
    std::int64_t type = -1;
    std::size_t ids = 0;
    std::vector<std::int64_t> texture;  // type, width, height, depth, format, usage_bits
  };
  auto made = std::make_shared<std::map<std::string, Made>>();
  auto uniforms = std::make_shared<std::map<std::string, Value>>();
  // Runs on the lane but reads image and volume by reference from this test's frame, so the queue
  // has to be shut down before the test returns.
  state->uniforms = [&, made, uniforms](const Call &call) {
    Engine &e = Engine::current();
    const Value bytes = Value::packed_bytes(int_bytes({1, 2}));
    (*uniforms)["storage"] = e.call_ok(call.self, "_provide_storage_buffer", {bytes});
    (*uniforms)["uniform"] = e.call_ok(call.self, "_provide_uniform_buffer", {bytes});
    (*uniforms)["image"] = e.call_ok(call.self, "_provide_uniform_image_2d", {image, Value(36)});
    (*uniforms)["sampled"] = e.call_ok(call.self, "_provide_uniform_texture_2d", {image, Value(36)});
    (*uniforms)["volume"] = e.call_ok(call.self, "_provide_uniform_texture_3d", {volume});
    const Value rd = e.get(call.self, "_rd");
    for (const auto &[name, uniform] : *uniforms) {
      Made &m = (*made)[name];
      m.type = e.get(uniform, "uniform_type").as_int();
      m.ids = e.call_ok(uniform, "get_ids").size();
      // For the two buffers the last id is no texture, so their texture list stays empty, as the
      // expected rows say.
      if (!e.call_ok(rd, "texture_is_valid", {last_id(uniform)}).as_bool()) continue;
      const Value format = e.call_ok(rd, "texture_get_format", {last_id(uniform)});
      for (const char *field : {"texture_type", "width", "height", "depth", "format", "usage_bits"})
        m.texture.push_back(e.get(format, field).as_int());
    }
    // No sets: the uniforms live on in the shared map, where _compute picks them up.
    return Value::array();
  };
  // Reads back on the lane and carries the outcomes out in the results, since the same calls are
  // refused on the main thread.
  state->extra["_compute"] = [uniforms](const Call &call) {
    Engine &e = Engine::current();
    const Value u = (*uniforms)["image"];
    Value out = Value::dictionary();
    // Leaves the format out and so covers its default. The bytes must come back as 1 to 8, just as
    // rgba_image wrote them.
    const Value read = e.call_ok(call.self, "_read_image", {u, Value(2), Value(1)});
    out.set(Value("bytes"), read.is_nil() ? Value() : e.call_ok(read, "get_data"));
    out.set(Value("sampled"),
            !e.call_ok(call.self, "_read_image", {(*uniforms)["sampled"], Value(2), Value(1)}).is_nil());
    // The texture has 2 x 1 pixels, so a 3 x 3 image cannot be made from its bytes and the method
    // gives nil.
    out.set(Value("wrong size"), e.call_ok(call.self, "_read_image", {u, Value(3), Value(3)}));
    // 46 is the last format accepted and 47 the first refused, which pins the upper end of the
    // range.
    out.set(Value("format 46"),
            !e.call_ok(call.self, "_read_image", {u, Value(1), Value(1), Value(46)}).is_nil());
    out.set(Value("format 47"), e.call_ok(call.self, "_read_image", {u, Value(1), Value(1), Value(47)}));
    return out;
  };
  // A context of its own with one lane, so the lane asked for its stats at the end is the one that
  // ran the job.
  const Value context = engine.call_static("JobRenderContext", "create", {Value(1)});
  const Value queue = make_queue();
  const Value job = compute_job("res", state, context);
  engine.set(job, "process", Value(1));  // keeps what it made, for the lane's count
  const std::shared_ptr<int> delivered = count_completions(job);
  ASSERT_TRUE(enqueue(queue, job));
  ASSERT_TRUE(engine.frames_until([&] { return *delivered == 1; }));
  // Fatal because a failed setup would leave the map without the entries that at() reads below.
  ASSERT_EQ(prop(job, "failure").as_int(), 0) << prop(job, "results").to_string();

  // Each row has the uniform type, the number of ids, then type, width, height, depth, format and
  // usage bits of the texture. The two 2D rows show the usage differing by one bit each way: 456
  // is 448 + 8 and 449 is 448 + 1.
  const std::map<std::string, Made> expected = {
      {"storage", {8, 1, {}}},
      {"uniform", {7, 1, {}}},
      {"image", {3, 1, {1, 2, 1, 1, 36, 456}}},
      {"sampled", {1, 2, {1, 2, 1, 1, 36, 449}}},
      {"volume", {3, 1, {2, 2, 2, 2, 36, 72}}},
  };
  for (const auto &[name, e] : expected) {
    SCOPED_TRACE(name);
    const Made &m = made->at(name);
    EXPECT_EQ(m.type, e.type);
    EXPECT_EQ(m.ids, e.ids);
    EXPECT_EQ(m.texture, e.texture);
  }
  const Value results = prop(job, "results");
  EXPECT_EQ(results.get(Value("bytes")).as_bytes(), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_TRUE(results.get(Value("sampled")).as_bool()) << "the texture of [sampler, texture]";
  EXPECT_TRUE(results.get(Value("wrong size")).is_nil()) << "an empty image is no result";
  EXPECT_TRUE(results.get(Value("format 46")).as_bool());
  EXPECT_TRUE(results.get(Value("format 47")).is_nil());
  // A count of one shows that format 47 was reported and that the wrong size was refused without
  // this message.
  EXPECT_EQ(errors_containing("Job: _read_image() was given an unknown Image.Format.").size(), 1u);
  // One id each for the storage buffer, the uniform buffer, the image and the volume, and two for
  // the sampled texture, make 6. A smaller count means a resource the lane would not free.
  EXPECT_EQ(
      prop(engine.call_ok(engine.call_ok(context, "get_lanes").at(0), "read_stats"), "owned_rids").as_int(),
      6);
  engine.call_ok(queue, "shutdown");
}

// The job is never enqueued and the calls come from the main thread, so no lane is current.
// Refusals must be harmless: no resource, and at most the stated error.
TEST_F(ComputeTest, OffALaneTheResourceMethodsRefuse) {
  const Value job = make_job("off");
  const Value image = rgba_image(engine, 1, 1);
  struct Case {
    const char *method;
    std::vector<Value> args;
    const char *error;  // "" for a silent refusal
  };
  const Value bytes = Value::packed_bytes(int_bytes({1}));
  // The rows also fix the order of checks in _read_image. An unknown format, 48 or -1, is reported
  // even off a lane, while a known format such as 5 is refused in silence.
  const std::vector<Case> cases = {
      {"_provide_storage_buffer",
       {bytes},
       "Job: 'off' can only call _provide_storage_buffer() on its render lane."},
      {"_provide_uniform_buffer",
       {bytes},
       "Job: 'off' can only call _provide_uniform_buffer() on its render lane."},
      {"_provide_uniform_image_2d",
       {image, Value(36)},
       "Job: 'off' can only call _provide_uniform_image_2d() on its render lane."},
      {"_provide_uniform_texture_2d",
       {image, Value(36)},
       "Job: 'off' can only call _provide_uniform_texture_2d() on its render lane."},
      {"_provide_uniform_texture_3d",
       {engine.instantiate("ImageTexture3D")},
       "Job: 'off' can only call _provide_uniform_texture_3d() on its render lane."},
      {"sync", {}, "Job: 'off' can only call sync() on its render lane."},
      {"_read_buffer", {Value()}, ""},
      {"_read_image", {Value(), Value(1), Value(1), Value(5)}, ""},
      {"_read_image",
       {Value(), Value(1), Value(1), Value(48)},
       "Job: _read_image() was given an unknown Image.Format."},
      {"_read_image",
       {Value(), Value(1), Value(1), Value(-1)},
       "Job: _read_image() was given an unknown Image.Format."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.method);
    engine.clear_prints();
    const Value result = engine.call_ok(job, c.method, c.args);
    // The methods refuse with different empty values, so nil and anything of size 0 both pass.
    EXPECT_TRUE(result.is_nil() || result.size() == 0);
    // A silent refusal must print nothing whatever, which is stricter than the absence of one
    // known text.
    if (c.error[0] == '\0') {
      EXPECT_TRUE(engine.prints().empty());
    } else {
      EXPECT_EQ(errors_containing(c.error).size(), 1u);
    }
  }
}

// A job whose _provide_uniforms waits in ImageTexture3D.get_data(), which off the main thread
// blocks until the main thread flushes the rendering server. The main thread then does what the
// test gives it, under a watchdog that flushes only if the main thread is stuck.
class BlockedLane : public ComputeTest {
 protected:
  // True when the main thread's step returned without the watchdog's help.
  bool runs_while_a_lane_waits(const std::function<void(const Value &queue, const Value &job)> &step) {
    auto state = std::make_shared<ComputeScriptState>();
    // This kernel takes an image at set 0, binding 0, which is where the hook's single uniform
    // goes, so the job can complete once the getter is released.
    state->shader = shader_file(kImageKernel);
    const Value volume = texture_3d(engine);
    state->uniforms = [volume](const Call &call) {
      return sets_of(Value(0), Engine::current().call_ok(call.self, "_provide_uniform_texture_3d", {volume}));
    };
    const Value queue = make_queue(kGodotThreads, 1);
    const Value job = compute_job("blocked", state);
    EXPECT_TRUE(enqueue(queue, job));
    // Without this wait the step could run before the lane reaches the getter, and the test would
    // pass without testing anything. It is not fatal because a fatal assertion cannot be used in a
    // function that returns a value.
    EXPECT_TRUE(eventually([] { return qjhost::rendering::blocked_getters() > 0; }));

    // The queue is still running here, with its lane stuck in the getter. A step that waits for
    // the lane without flushing would need the watchdog, and the result is then false.
    const bool unrescued = qj::testing::returns_without_rescue([&] { step(queue, job); });
    // Ends the lane's work before the state goes. One test has shut the queue down in its step
    // already, so a second shutdown has to be harmless.
    engine.call_ok(queue, "shutdown");
    return unrescued;
  }
};

// The lane is inside a hook of this very job. If the setter needed a lock held across that hook,
// it would wait for the lane while the lane waits for the main thread.
TEST_F(BlockedLane, AMainThreadSetterOnTheJobIsNotHeldUp) {
  EXPECT_TRUE(runs_while_a_lane_waits(
      [&](const Value &, const Value &job) { engine.set(job, "group_size", Value::vector3i(1, 1, 1)); }));
}

// Shutdown has to wait for the lane, and the lane can finish only after a flush, so the wait
// itself must keep flushing. The job ends back at WAITING, not COMPLETED.
TEST_F(BlockedLane, ShuttingTheQueueDownFlushesWhileItWaitsForTheLane) {
  EXPECT_TRUE(runs_while_a_lane_waits([&](const Value &queue, const Value &job) {
    engine.call_ok(queue, "shutdown");
    EXPECT_EQ(status(job), JobStatus::WAITING) << "discarded once the lane finished";
  }));
}

// Flush must release the getter while it waits and then deliver the one job. The missing warning
// shows that it did not give up with the job still running.
TEST_F(BlockedLane, AFlushDeliversWithoutWaitingItsPatienceOut) {
  EXPECT_TRUE(runs_while_a_lane_waits([&](const Value &queue, const Value &job) {
    EXPECT_EQ(engine.call_ok(queue, "flush").as_int(), 1);
    EXPECT_TRUE(warnings_containing("still had running jobs").empty());
    EXPECT_EQ(status(job), JobStatus::COMPLETED);
  }));
}

// A CONTINUOUS job keeps its buffer and set between cycles; disposing its context closes the
// lane under them, and the lane frees them before its device rather than leave them leaked.
TEST_F(ComputeTest, DisposingTheContextFreesWhatAKeptJobStillOwns) {
  auto state = std::make_shared<ComputeScriptState>();
  state->shader = shader_file();
  const Value context = engine.call_static("JobRenderContext", "create", {Value(1)});
  const Value queue = make_queue();
  const Value job = compute_job("kept", state, context);
  // Process 1 is Continuous: a one-shot job would not keep its resources after delivery, and there
  // would be nothing left to free.
  engine.set(job, "process", Value(1));
  const std::shared_ptr<int> delivered = count_completions(job);
  ASSERT_TRUE(enqueue(queue, job));
  ASSERT_TRUE(engine.frames_until([&] { return *delivered > 0; }));
  // The context goes while the queue still holds the job, so the lane closes with the resources in
  // use. Shutting the queue down first would test another path.
  engine.call_ok(context, "dispose");
  EXPECT_EQ(warnings_containing("leaked").size(), 0u);
  // The other half of the check: freeing too much would show as an invalid id, just as freeing too
  // little shows as a leak.
  EXPECT_EQ(errors_containing("invalid").size(), 0u);
  engine.call_ok(queue, "shutdown");
}

// A hook can leave the device in a state that stops the job's own dispatch. The job must then
// report a failure rather than deliver results.
TEST_F(ComputeTest, AComputeListLeftOpenByAHookFailsTheDispatch) {
  auto state = std::make_shared<ComputeScriptState>();
  state->shader = shader_file();
  state->uniforms = [](const Call &call) {
    Engine &e = Engine::current();
    // Opened and deliberately not ended, so the list is still open when the job tries to begin its
    // own.
    e.call_ok(e.get(call.self, "_rd"), "compute_list_begin");
    const Value uniform =
        e.call_ok(call.self, "_provide_storage_buffer", {Value::packed_bytes(int_bytes({1}))});
    return sets_of(Value(0), uniform);
  };
  const Value queue = make_queue();
  const Value job = compute_job("open", state);
  ASSERT_TRUE(enqueue(queue, job));
  ASSERT_TRUE(deliver_all(queue));
  // 6 is DispatchFailed. The results give the script a general message, while the printed error
  // names the step that failed.
  EXPECT_EQ(prop(job, "failure").as_int(), 6);
  EXPECT_EQ(prop(job, "results").get(Value("error")).as_string(), "Compute job 'open' could not dispatch.");
  EXPECT_EQ(errors_containing("ComputeJob: 'open' could not begin a compute list.").size(), 1u);
}

TEST_F(ComputeTest, ASetFreedBehindTheJobIsDroppedAndTheJobSetsUpAgain) {
  auto state = std::make_shared<ComputeScriptState>();
  state->shader = shader_file();
  const Value context = engine.call_static("JobRenderContext", "create", {Value(1)});
  const Value queue = make_queue();
  const Value job = compute_job("behind", state, context);
  // A continuous job would normally reuse its set in the next cycle, which is what makes a set
  // freed in between matter.
  engine.set(job, "process", Value(1));
  const std::shared_ptr<int> delivered = count_completions(job);
  ASSERT_TRUE(enqueue(queue, job));
  ASSERT_TRUE(engine.frames_until([&] { return *delivered == 1; }));
  // The script frees its buffer on the lane: the set that uses it goes with it.
  const std::uint64_t buffer = qjhost::rendering::device_calls("storage_buffer_create").at(0).rid;
  Value rids = Value::typed_array(QGD_TYPE_RID);
  rids.push_back(Value::rid(buffer));
  engine.call_ok(engine.call_ok(context, "get_lanes").at(0), "free_rids_async", {rids});
  // The free is only queued for the lane. Waiting until the device has seen it makes sure the next
  // cycle meets a set that is already gone.
  ASSERT_TRUE(eventually([] { return !qjhost::rendering::device_calls("free_rid").empty(); }));

  // Starts the second cycle of the job, which has stayed parked since its first delivery.
  engine.call_ok(queue, "admit_parked");
  ASSERT_TRUE(engine.frames_until([&] { return *delivered == 2; }));
  EXPECT_EQ(prop(job, "failure").as_int(), 0);
  // One setup for the first cycle and one after the loss. A count of 1 would mean that the dead
  // set was used again.
  EXPECT_EQ(state->setups, 2);
  // The second setup uploads 1, 2, 3, 4 afresh and the kernel doubles them once. Had the first
  // cycle's output been the input, this would read 4, 8, 12, 16.
  EXPECT_EQ(ints_of(prop(job, "results").get(Value("out")).as_bytes()),
            (std::vector<std::int32_t>{2, 4, 6, 8}));
  EXPECT_TRUE(errors_containing("Parameter \"uniform_set\" is null.").empty());
  // Shutdown and then dispose bring out the last frees, so the invalid ones are counted when no
  // more can follow.
  engine.call_ok(queue, "shutdown");
  engine.call_ok(context, "dispose");
  // The freed set is never freed again; the buffer, which has no validity test, is (documented).
  EXPECT_EQ(qjhost::rendering::counters().invalid_frees, 1u);
}

// A uniform object has one binding number, yet the kernel wants bindings 0 and 1. The job has to
// bind the shared buffer a second time without renumbering the script's object.
TEST_F(ComputeTest, OneUniformUnderTwoKeysGetsABindingForEach) {
  auto state = std::make_shared<ComputeScriptState>();
  state->shader = shader_file(kTwoBuffersKernel);
  auto shared = std::make_shared<Value>();
  state->uniforms = [shared](const Call &call) {
    *shared = Engine::current().call_ok(call.self, "_provide_storage_buffer",
                                        {Value::packed_bytes(int_bytes({1}))});
    Value set = Value::dictionary();
    // Keys "a" and "b" stand first and second in the set, so the same uniform is asked for at
    // bindings 0 and 1.
    set.set(Value("a"), *shared);
    set.set(Value("b"), *shared);
    Value sets = Value::array();
    sets.push_back(set);
    return sets;
  };
  const Value queue = make_queue();
  const Value job = compute_job("twice", state);
  ASSERT_TRUE(enqueue(queue, job));
  ASSERT_TRUE(deliver_all(queue));
  EXPECT_EQ(prop(job, "failure").as_int(), 0) << prop(job, "results").to_string();
  // If the second key had been numbered on the script's object itself, this would read 1 and
  // nothing would be left at binding 0.
  EXPECT_EQ(engine.get(*shared, "binding").as_int(), 0) << "the script's own uniform keeps its first binding";
}

TEST_F(ComputeTest, ATextureTheScriptFreedIsNotFreedAgain) {
  auto state = std::make_shared<ComputeScriptState>();
  state->shader = shader_file(kImageKernel);
  const Value image = rgba_image(engine, 2, 2);
  auto made = std::make_shared<Value>();
  state->uniforms = [image, made](const Call &call) {
    *made = Engine::current().call_ok(call.self, "_provide_uniform_image_2d", {image, Value(36)});
    return sets_of(Value(0), *made);
  };
  // Frees the texture on the lane through the device, behind the job's back, after the dispatch
  // that used it.
  state->extra["_compute"] = [made](const Call &call) {
    Engine &e = Engine::current();
    e.call_ok(e.get(call.self, "_rd"), "free_rid", {last_id(*made)});
    return Value::dictionary();
  };
  const Value queue = make_queue();
  const Value job = compute_job("freed", state);
  ASSERT_TRUE(enqueue(queue, job));
  ASSERT_TRUE(deliver_all(queue));
  EXPECT_EQ(prop(job, "failure").as_int(), 0);
  ASSERT_TRUE(eventually([] { return qjhost::rendering::device_calls("free_rid").size() >= 1; }));
  // The job was given no context, so it ran on the shared one. Disposing that closes the lane, and
  // its remaining frees happen before the count is read.
  engine.call_ok(engine.call_static("JobRenderContext", "get_shared"), "dispose");
  // Zero here, against one for the buffer in the earlier test: a texture can be checked for
  // validity before it is freed, and a buffer cannot.
  EXPECT_EQ(qjhost::rendering::counters().invalid_frees, 0u);
}

}  // namespace
}  // namespace qj::job_test
