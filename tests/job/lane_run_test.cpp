// The lane run: RENDER jobs run _render on a lane with that lane's device, a job that moves lane
// hands its resources back to the old lane before _lane_changed runs on the new one, and lanes
// without a device fail every job with NO_DEVICE.
#include <algorithm>
#include <atomic>
#include <thread>

#include "job/compute_fixture.h"

namespace qj::job_test {
namespace {

Value context_with(qjhost::Engine &engine, int lanes) {
  return engine.call_static("JobRenderContext", "create", {Value(lanes)});
}

// What _render saw on each run: the id of the device it found, the thread it ran on.
struct RenderSeen {
  // Guards the two lists while a lane thread appends to them. The tests read them without it, but
  // only after the job was delivered.
  std::mutex mutex;
  std::vector<std::uint64_t> devices;
  std::vector<std::thread::id> threads;
  Value returns = Value::dictionary();
};

std::shared_ptr<Script> render_script(const std::shared_ptr<RenderSeen> &seen) {
  auto script = std::make_shared<Script>();
  script->methods["_render"] = [seen](const Call &call) {
    // The device is read from inside the hook because the job has one only while it runs on the
    // lane. An id of 0 is recorded when no live device was found.
    const Value device = qjhost::Engine::current().get(call.self, "_rd");
    std::lock_guard lock(seen->mutex);
    seen->devices.push_back(device.object_alive() ? device.object_id() : 0);
    seen->threads.push_back(std::this_thread::get_id());
    return seen->returns;
  };
  return script;
}

TEST_F(ComputeTest, ARenderJobRunsWithItsLanesDeviceOnEveryRun) {
  auto seen = std::make_shared<RenderSeen>();
  const Value context = context_with(engine, 1);
  const Value queue = make_queue();
  const Value job = make_job("r", render_script(seen));
  engine.set(job, "kind", Value(kRenderKind));
  engine.set(job, "context", context);
  // The same job is submitted twice on a context with a single lane. A device created per run
  // instead of per lane would give two different ids here.
  for (int run = 0; run < 2; ++run) {
    ASSERT_TRUE(enqueue(queue, job));
    ASSERT_TRUE(deliver_all(queue));
  }
  ASSERT_EQ(seen->devices.size(), 2u);
  EXPECT_NE(seen->devices[0], 0u);
  EXPECT_EQ(seen->devices[0], seen->devices[1]) << "one device per lane";
  EXPECT_NE(seen->threads[0], std::this_thread::get_id());
  EXPECT_TRUE(prop(job, "_rd").is_nil()) << "no device off the lane";
  EXPECT_EQ(prop(job, "_render_lane").object_id(), engine.call_ok(context, "get_lanes").at(0).object_id());
  EXPECT_EQ(prop(engine.call_ok(context, "read_stats"), "errors").as_int(), 0);
}

TEST_F(ComputeTest, WhatRenderReturnsIsDeliveredAndAnErrorKeyCounts) {
  struct Case {
    const char *what;
    Value returns;
    std::int64_t failure;
    std::int64_t errors;
    std::size_t prints;
  };
  Value error = Value::dictionary();
  error.set(Value("error"), Value("broken"));
  // The two rows differ in what counts as a failure. A dictionary with an error key sets failure
  // to 8 and adds one render error but prints nothing; the plain 3 prints one error, leaves
  // failure and the error count at 0, and is delivered as empty results.
  for (const Case &c : {Case{"error key", error, 8, 1, 0}, Case{"not a dictionary", Value(3), 0, 0, 1}}) {
    SCOPED_TRACE(c.what);
    engine.clear_prints();
    auto seen = std::make_shared<RenderSeen>();
    seen->returns = c.returns;
    const Value context = context_with(engine, 1);
    const Value queue = make_queue();
    const Value job = make_job("r", render_script(seen));
    engine.set(job, "kind", Value(kRenderKind));
    engine.set(job, "context", context);
    ASSERT_TRUE(enqueue(queue, job));
    ASSERT_TRUE(deliver_all(queue));
    EXPECT_EQ(prop(job, "failure").as_int(), c.failure);
    EXPECT_EQ(prop(engine.call_ok(context, "read_stats"), "errors").as_int(), c.errors);
    EXPECT_EQ(errors_containing("Job: Workload 'r' must return a Dictionary.").size(), c.prints);
    if (c.failure == 0) {
      EXPECT_EQ(prop(job, "results").size(), 0u);
    }
  }
}

TEST_F(ComputeTest, WithoutALocalDeviceEveryJobFailsAndTheFactoryIsAskedOncePerLane) {
  // Set before the context is created, so both lanes meet the fault whenever they first ask for a
  // device.
  qjhost::rendering::faults().local_device_fails = true;
  auto seen = std::make_shared<RenderSeen>();
  const Value context = context_with(engine, 2);
  const Value queue = make_queue();
  std::vector<Value> jobs;
  // Jobs 0 and 2 are render jobs on lane 0, jobs 1 and 3 are compute jobs on lane 1. Each lane
  // thus gets two jobs, and the expected 4 errors against 2 device requests show that a lane
  // remembers its failed request instead of repeating it for the second job.
  for (int i = 0; i < 4; ++i) {
    jobs.push_back(make_job("nodev", render_script(seen)));
    engine.set(jobs.back(), "kind", Value(i % 2 == 0 ? kRenderKind : kComputeKind));
    engine.set(jobs.back(), "context", context);
    engine.set(jobs.back(), "preferred_lane",
               engine.call_ok(context, "get_lanes").at(static_cast<std::size_t>(i % 2)));
    ASSERT_TRUE(enqueue(queue, jobs.back()));
  }
  ASSERT_TRUE(deliver_all(queue));
  for (const Value &job : jobs) {
    EXPECT_EQ(prop(job, "failure").as_int(), 1);
    EXPECT_EQ(prop(job, "results").get(Value("error")).as_string(),
              "RenderJob: 'nodev' has no local RenderingDevice.");
    EXPECT_FALSE(prop(job, "_render_lane").is_nil()) << "it still names the lane it ran on";
  }
  // No _render may run without a device: the jobs fail before their script is reached.
  EXPECT_TRUE(seen->devices.empty());
  EXPECT_EQ(prop(engine.call_ok(context, "read_stats"), "errors").as_int(), 4);
  EXPECT_EQ(qjhost::rendering::counters().local_device_requests, 2u);
}

// A continuous compute job moved from lane 0 to lane 1: its buffer and set go back to lane 0 to
// be freed there, _lane_changed runs once on lane 1 with lane 0's object, and the job sets up
// again on lane 1 before it dispatches.
TEST_F(ComputeTest, AJobThatMovesLaneReleasesOnTheOldLaneThenHearsOfTheMove) {
  auto state = std::make_shared<ComputeScriptState>();
  state->shader = shader_file();
  struct Moves {
    std::mutex mutex;
    std::vector<std::uint64_t> previous;
    std::vector<std::thread::id> threads;
  };
  auto moves = std::make_shared<Moves>();
  state->extra["_lane_changed"] = [moves](const Call &call) {
    std::lock_guard lock(moves->mutex);
    moves->previous.push_back(call.args[0].object_id());
    moves->threads.push_back(std::this_thread::get_id());
    return Value();
  };
  const Value context = context_with(engine, 2);
  const Value lanes = engine.call_ok(context, "get_lanes");
  const Value queue = make_queue();
  const Value job = compute_job("mover", state, context);
  // A continuous job stays with the queue after a delivery, so the test waits on the delivery
  // count; waiting for the queue to become empty would not work here.
  engine.set(job, "process", Value(1));
  engine.set(job, "preferred_lane", lanes.at(0));
  const std::shared_ptr<int> delivered = count_completions(job);
  ASSERT_TRUE(enqueue(queue, job));
  ASSERT_TRUE(engine.frames_until([&] { return *delivered == 1; }));
  // The first buffer was created by the first run, so its call gives both the id to look for later
  // and the identity of lane 0's thread.
  const std::uint64_t first_buffer = qjhost::rendering::device_calls("storage_buffer_create").at(0).rid;
  const std::thread::id lane0 = qjhost::rendering::device_calls("storage_buffer_create").at(0).thread;
  EXPECT_TRUE(moves->previous.empty()) << "a first run hears of no move";

  // The lane is changed between two cycles, while the job is parked. admit_parked then starts the
  // second cycle without another enqueue.
  engine.set(job, "preferred_lane", lanes.at(1));
  engine.call_ok(queue, "admit_parked");
  ASSERT_TRUE(engine.frames_until([&] { return *delivered == 2; }));
  ASSERT_EQ(moves->previous.size(), 1u);
  EXPECT_EQ(moves->previous[0], lanes.at(0).object_id());
  EXPECT_NE(moves->threads[0], lane0);
  EXPECT_EQ(state->setups, 2) << "set up again on the new lane";
  EXPECT_EQ(qjhost::rendering::device_calls("compute_pipeline_create").size(), 2u) << "one pipeline per lane";
  EXPECT_EQ(ints_of(prop(job, "results").get(Value("out")).as_bytes()),
            (std::vector<std::int32_t>{2, 4, 6, 8}));
  // Lane 0 frees the buffer in its own time, possibly after lane 1's run was delivered, so this
  // has to poll. The loop judges the first free of that id: one made on another thread gives false
  // and the wait runs out.
  ASSERT_TRUE(eventually([&] {
    for (const qjhost::rendering::DeviceCall &call : qjhost::rendering::device_calls("free_rid"))
      if (call.rid == first_buffer) return call.thread == lane0;
    return false;
  })) << "the old buffer is freed on the old lane";
  EXPECT_EQ(prop(job, "_render_lane").object_id(), lanes.at(1).object_id());
  // The continuous job would otherwise still belong to the queue when the fixture shuts the engine
  // down.
  engine.call_ok(queue, "shutdown");
}

// Native render work: a reported error fails the run (one render error; WORK_FAILED once
// finalized), and a move tells the work which lane it left, before it runs on the new one.
class CountingRenderWork final : public RenderWork {
 public:
  explicit CountingRenderWork(std::shared_ptr<std::vector<std::string>> events)
      : events_(std::move(events)) {}
  // The run is noted before the error is returned, so failed runs are counted in events too.
  RenderResult run() override {
    events_->push_back("run");
    return RenderError{"no frame"};
  }
  void lane_changed(const LaneHandle &previous) override {
    events_->push_back("moved from " + std::to_string(previous.index()));
  }

 private:
  std::shared_ptr<std::vector<std::string>> events_;  // written on the lane thread, read after delivery
};

TEST_F(ComputeTest, NativeRenderWorkRunsOnTheLaneAndHearsOfAMove) {
  auto events = std::make_shared<std::vector<std::string>>();
  const Value context = context_with(engine, 2);
  const Value lanes = engine.call_ok(context, "get_lanes");
  const Value queue = make_queue();
  gdx::Ref<Job> native = Job::from_render_work("native", std::make_unique<CountingRenderWork>(events));
  const Value job = to_host(native.variant());
  engine.set(job, "kind", Value(kRenderKind));
  engine.set(job, "context", context);
  // The same job goes to lane 0 and then to lane 1, and can be submitted again although its first
  // run failed. The first pass notes just "run", as there is no earlier lane; the second notes
  // "moved from 0" and then "run". Both passes fail, which gives the 2 errors expected at the end.
  for (int lane = 0; lane < 2; ++lane) {
    engine.set(job, "preferred_lane", lanes.at(static_cast<std::size_t>(lane)));
    ASSERT_TRUE(enqueue(queue, job));
    ASSERT_TRUE(deliver_all(queue));
    EXPECT_EQ(prop(job, "failure").as_int(), 7);
    EXPECT_EQ(prop(job, "results").get(Value("error")).as_string(), "no frame");
  }
  EXPECT_EQ(*events, (std::vector<std::string>{"run", "moved from 0", "run"}));
  EXPECT_EQ(prop(engine.call_ok(context, "read_stats"), "errors").as_int(), 2);
}

}  // namespace
}  // namespace qj::job_test
