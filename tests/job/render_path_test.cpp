// RENDER and COMPUTE jobs: the hand-over to a lane and its refusals, the CPU fallback rules with
// a device present and absent, the cycle that clears what an earlier render cycle left, and the
// release of compute resources on the job's last lane.
#include <atomic>

#include "job/job_fixture.h"
#include "render/device.h"
#include "render/shared.h"

namespace qj::job_test {
namespace {

using qjhost::rendering::Mode;

// These numbers are written straight into a job's kind property. The value 0, used as a literal
// further down, is the kind of a plain CPU cycle.
constexpr std::int64_t kRender = 1;
constexpr std::int64_t kCompute = 2;

// The returned dictionary holds only the key "cpu", and that key is the marker the tests look for.
// When it is in a job's results, _process_thread() ran on an executor; when it is absent, the job
// went another way.
std::shared_ptr<Script> cpu_path_script() {
  auto script = std::make_shared<Script>();
  script->methods["_process_thread"] = [](const Call &) {
    Value d = Value::dictionary();
    d.set(Value("cpu"), Value(true));
    return d;
  };
  return script;
}

// Native work that implements the lane side only and so offers nothing to run on an executor. If
// run() is reached it yields an error and no dictionary, so a "cpu" key in the results could not
// come from it.
class LaneOnly final : public RenderWork {
 public:
  RenderResult run() override { return RenderError{"unused"}; }
  void lane_changed(const LaneHandle &) override {}
};

class RenderPathTest : public JobTest {
 protected:
  // A nil context is not written at all, which leaves the job to resolve the shared context by
  // itself. Tests that pass Value() here depend on that.
  Value render_job(std::string_view id, const Value &context,
                   std::shared_ptr<const Script> script = nullptr) {
    Value job = make_job(id, std::move(script));
    engine.set(job, "kind", Value(kRender));
    if (!context.is_nil()) engine.set(job, "context", context);
    return job;
  }
  // The count covers the context's whole life, so comparing it with an absolute number needs a
  // context made for that case.
  std::int64_t errors_of(const Value &context) {
    return prop(engine.call_ok(context, "read_stats"), "errors").as_int();
  }
};

// Each case lets admission succeed and spoils the context only afterwards, so the refusal comes at
// the hand-over to the lane. Spoiling it before enqueue() would exercise the admission rules
// instead.
TEST_F(RenderPathTest, AHandOverThatIsRefusedStoresItsFailureBeforeTheKeyComesBack) {
  struct Case {
    const char *what;
    // Empty for the accepted case, hence the check before it is called.
    std::function<void(const Value &context)> after_admission;
    std::int64_t failure;
    const char *error;
    std::int64_t context_errors;
  };
  const std::vector<Case> cases = {
      {"accepted", nullptr, 0, "", 0},
      {"disposed", [&](const Value &context) { engine.call_ok(context, "dispose"); }, 3,
       "The render context has been disposed.", 1},
      {"every lane closed",
       [&](const Value &context) {
         // Only the lanes are disposed and the context itself stays open. That separates failure
         // 4, no lane takes the work, from failure 3, the context is gone.
         const Value lanes = engine.call_ok(context, "get_lanes");
         for (std::size_t i = 0; i < lanes.size(); ++i) engine.call_ok(lanes.at(i), "dispose");
       },
       4, "The render lane could not accept work.", 1},
  };
  qjhost::rendering::set_mode(Mode::Device);  // the accepted job runs on a lane with a device
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Value queue = make_queue();
    const Value context = engine.instantiate("JobRenderContext");
    const Value job = render_job("lane", context);
    ASSERT_TRUE(enqueue(queue, job));
    if (c.after_admission) c.after_admission(context);
    // Drops whatever setup and admission printed, so the check for no prints at the end judges the
    // hand-over and delivery alone.
    engine.clear_prints();
    ASSERT_TRUE(deliver_all(queue));
    // A refused hand-over still ends in COMPLETED. The failure code and the "error" entry in the
    // results are what tell it from a success.
    EXPECT_EQ(status(job), JobStatus::COMPLETED);
    EXPECT_EQ(prop(job, "failure").as_int(), c.failure);
    const Value error = prop(job, "results").get(Value("error"));
    // The accepted case stores no "error" entry; the nil is mapped to an empty text so that one
    // comparison serves all rows.
    EXPECT_EQ(error.is_nil() ? "" : error.as_string(), c.error);
    EXPECT_EQ(errors_of(context), c.context_errors);
    EXPECT_TRUE(engine.prints().empty()) << "the stored texts are not printed";
  }
}

TEST_F(RenderPathTest, WithoutASharedContextARenderJobFailsWithNoContext) {
  SharedContext::give_share();  // as the main loop's shutdown does: the shared context closes
  const Value queue = make_queue();
  const Value job = render_job("detached", Value());
  ASSERT_TRUE(enqueue(queue, job));
  ASSERT_TRUE(deliver_all(queue));
  // The same code 2 is expected in the stale-cycle test below: both runs find no context to work
  // with.
  EXPECT_EQ(prop(job, "failure").as_int(), 2);
  EXPECT_EQ(prop(job, "results").get(Value("error")).as_string(),
            "RenderJob: 'detached' has no shared render context while Jobs is detached.");
  EXPECT_TRUE(engine.prints().empty());
  // Balances the give_share() above, so the share is held again when the test ends.
  SharedContext::take_share();
}

// One row of the decision table: the device mode, both fallback settings and the CPU path on offer
// go in, the outcome and the warning count come out. Rows are filled by position, so the order of
// the fields matters.
struct FallbackCase {
  const char *what;
  Mode mode;
  // As the rows use it: 0 defers to the context's setting, 1 stays with the lane, 2 asks for the
  // CPU path and 3 refuses admission. The context's setting counts only when this one is 0.
  std::int64_t job_fallback;
  std::int64_t context_fallback;  // -1: as the project setting gives it (ERROR)
  // InvalidWorkload gives the job both a script with a CPU path and a callable whose object is
  // gone. None gives it neither.
  enum class Path { Script, Workload, InvalidWorkload, None } path;
  enum class Outcome { Lane, Cpu, Refused } outcome;
  // The total over both cycles of the test, not per cycle.
  std::size_t warnings;
};

class FallbackRules : public RenderPathTest, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(FallbackRules, DecideBetweenTheLaneTheExecutorAndARefusal) {
  const FallbackCase &c = GetParam();
  qjhost::rendering::set_mode(c.mode);
  const Value queue = make_queue();
  const Value context = engine.instantiate("JobRenderContext");
  // Only negative values leave the context alone. A 0 is written, which gives the row where job
  // and context both hold 0 and the lane is still chosen.
  if (c.context_fallback >= 0) engine.set(context, "fallback", Value(c.context_fallback));
  // The script is attached for InvalidWorkload as well. Its expected outcome, the lane with one
  // warning, shows that a dead workload is not passed over in favour of the script.
  const bool script = c.path == FallbackCase::Path::Script || c.path == FallbackCase::Path::InvalidWorkload;
  const Value job = render_job("fallback", context, script ? cpu_path_script() : nullptr);
  engine.set(job, "fallback", Value(c.job_fallback));
  if (c.path == FallbackCase::Path::Workload) {
    engine.set(job, "workload", engine.callable([](const Call &) {
      Value d = Value::dictionary();
      d.set(Value("cpu"), Value(true));
      return d;
    }));
  } else if (c.path == FallbackCase::Path::InvalidWorkload) {
    const Value target = engine.instantiate("Node");
    engine.set(job, "workload", engine.method_callable(target, "gone"));
    // The target is freed after the callable is bound to it, so the job holds a workload that is
    // set but can no longer be called.
    engine.free(target);
  }
  // Two cycles: the rules are applied at each admission, the warning only once per job.
  for (int cycle = 0; cycle < 2; ++cycle) {
    SCOPED_TRACE(cycle);
    const bool accepted = enqueue(queue, job);
    EXPECT_EQ(accepted, c.outcome != FallbackCase::Outcome::Refused);
    if (!accepted) {
      // A refusal leaves the job WAITING, so the next cycle can submit the same job again.
      EXPECT_EQ(status(job), JobStatus::WAITING);
      continue;
    }
    ASSERT_TRUE(deliver_all(queue));
    EXPECT_EQ(prop(job, "results").has(Value("cpu")), c.outcome == FallbackCase::Outcome::Cpu);
  }
  // Counted after both cycles: a job that lacks a CPU path is sent to the lane twice but warned
  // about once.
  EXPECT_EQ(
      warnings_containing("Job: 'fallback' falls back to the CPU without a device, but has no CPU path. "
                          "Override _process_thread(), give it a workload callable, or make it with "
                          "Job::from_render_work_with_fallback.")
          .size(),
      c.warnings);
  // Unlike the missing-path warning, the refusal is repeated at each attempt, so two cycles give
  // two.
  if (c.outcome == FallbackCase::Outcome::Refused) {
    EXPECT_EQ(warnings_containing(
                  refusal(queue,
                          "Job 'fallback' needs a RenderingDevice, and its render context has none. "
                          "Set its fallback to CPU_PATH to run it on an executor instead"))
                  .size(),
              2u);
  }
}

using P = FallbackCase::Path;
using O = FallbackCase::Outcome;
// For example, HeadlessContextCpuPath has job fallback 0 and context fallback 2: the job defers,
// the context asks for the CPU, the script provides it, and both cycles run there without a
// warning. In the Device rows the same settings 2 and 3 change nothing, because a device is
// present. The row names become test name suffixes, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Table, FallbackRules,
    ::testing::Values(FallbackCase{"HeadlessError", Mode::Headless, 1, -1, P::Script, O::Lane, 0},
                      FallbackCase{"HeadlessContextIsError", Mode::Headless, 0, -1, P::Script, O::Lane, 0},
                      FallbackCase{"HeadlessBothContext", Mode::Headless, 0, 0, P::Script, O::Lane, 0},
                      FallbackCase{"HeadlessCpuPathScript", Mode::Headless, 2, -1, P::Script, O::Cpu, 0},
                      FallbackCase{"HeadlessCpuPathWorkload", Mode::Headless, 2, -1, P::Workload, O::Cpu, 0},
                      FallbackCase{"HeadlessCpuPathInvalidWorkload", Mode::Headless, 2, -1,
                                   P::InvalidWorkload, O::Lane, 1},
                      FallbackCase{"HeadlessCpuPathNone", Mode::Headless, 2, -1, P::None, O::Lane, 1},
                      FallbackCase{"HeadlessContextCpuPath", Mode::Headless, 0, 2, P::Script, O::Cpu, 0},
                      FallbackCase{"HeadlessRefuse", Mode::Headless, 3, -1, P::Script, O::Refused, 0},
                      FallbackCase{"HeadlessContextRefuse", Mode::Headless, 0, 3, P::Script, O::Refused, 0},
                      FallbackCase{"DeviceCpuPath", Mode::Device, 2, -1, P::Script, O::Lane, 0},
                      FallbackCase{"DeviceCpuPathNone", Mode::Device, 2, -1, P::None, O::Lane, 0},
                      FallbackCase{"DeviceRefuse", Mode::Device, 3, -1, P::Script, O::Lane, 0}),
    [](const auto &info) { return std::string(info.param.what); });

TEST_F(RenderPathTest, AskingForTheDeviceRejectionMakesTheSharedContext) {
  const Value job = render_job("shared", Value());
  // Shows that making the job did not create the shared context, so its presence two lines later
  // is due to device_rejection() alone.
  ASSERT_TRUE(SharedContext::peek().is_null());
  EXPECT_FALSE(native_job(job)->device_rejection().has_value());
  EXPECT_FALSE(SharedContext::peek().is_null());
}

// A CPU cycle clears the CPU-fallback mark of an earlier render cycle: a kind changed back after
// admission then finds no context link instead of taking the old cycle's executor path.
TEST_F(RenderPathTest, ACpuCycleClearsWhatAnEarlierRenderCycleLeft) {
  const Value queue = make_queue();
  const Value context = engine.instantiate("JobRenderContext");
  const Value job = render_job("stale", context, cpu_path_script());
  engine.set(job, "fallback", Value(2));
  ASSERT_TRUE(enqueue(queue, job));
  ASSERT_TRUE(deliver_all(queue));
  ASSERT_TRUE(prop(job, "results").has(Value("cpu"))) << "the first cycle fell back to the CPU";

  // The kind is 0 only while enqueue() runs, since admission is the step that clears the old
  // state. Switching back before delivery makes the run see a render job that was admitted as a
  // CPU job, which must end in failure 2 even though the context property is still set.
  engine.set(job, "kind", Value(0));
  ASSERT_TRUE(enqueue(queue, job));
  engine.set(job, "kind", Value(kRender));
  ASSERT_TRUE(deliver_all(queue));
  EXPECT_EQ(prop(job, "failure").as_int(), 2) << "the run took the stale CPU path";
}

TEST_F(RenderPathTest, FinalizationReleasesComputeResourcesOnTheJobsLastLane) {
  qjhost::rendering::set_mode(Mode::Device);
  const Value context = engine.instantiate("JobRenderContext");
  gdx::Ref<JobRenderContext> native = gdx::Ref<JobRenderContext>::from_variant(to_gdx(context));
  // No job is enqueued on this context, so the test links it by hand before using its lanes.
  native->link();
  const Value lanes = engine.call_ok(context, "get_lanes");
  const LaneHandle lane = gdx::Ref<JobRenderLane>::from_variant(to_gdx(lanes.at(0)))->core()->handle();
  // A buffer made on the lane's own device, as a compute job's resource methods make them.
  std::atomic<std::uint64_t> buffer{0};
  // submit() gives a false result when the task is accepted. The task writes to a local by
  // reference, so the wait below must see it finish. A call that yields no Rid stores 0, which
  // keeps the wait from succeeding.
  ASSERT_FALSE(lane.submit(LaneTask([&buffer](const LaneHandle &) {
    gdx::Object device = LaneDevice::current();
    buffer = device.call(GDX_NAME("storage_buffer_create"), 16, gdx::PackedByteArray::from_bytes(nullptr, 0))
                 .try_as<gdx::Rid>()
                 .value_or(gdx::Rid{})
                 .id;
  })));
  ASSERT_TRUE(engine.frames_until([&] { return buffer.load() != 0; }));

  struct Case {
    std::int64_t process;
    bool kept;
  };
  // The order matters: both rows use the one buffer. The kept row expects no free_rid call at all,
  // so it has to run before the row that frees it.
  for (const Case &c : {Case{1, true}, Case{0, false}}) {
    SCOPED_TRACE(c.process);
    const Value job = make_job("compute");
    engine.set(job, "kind", Value(kCompute));
    engine.set(job, "process", Value(c.process));
    gdx::Ref<Job> j = native_job(job);
    {
      // Fills the slot as if the job had already run on the lane and made the buffer there. The
      // block closes before complete() is called, so the mutex is not held during finalization.
      std::lock_guard lock(j->render_slot().mutex);
      j->render_slot().last_lane = lane;
      j->render_slot().compute.owned = {gdx::Rid{buffer.load()}};
      j->render_slot().compute.setup = true;
    }
    engine.call_ok(job, "complete");
    EXPECT_EQ(prop(job, "setup").as_bool(), c.kept);
    if (!c.kept) {
      // The release is carried out on the lane, not inside complete(), so the test runs frames
      // until the call for this very buffer shows up.
      ASSERT_TRUE(engine.frames_until([&] {
        for (const qjhost::rendering::DeviceCall &call : qjhost::rendering::device_calls("free_rid"))
          if (call.rid == buffer.load()) return true;
        return false;
      }));
      EXPECT_EQ(qjhost::rendering::counters().invalid_frees, 0u);
    } else {
      EXPECT_TRUE(qjhost::rendering::device_calls("free_rid").empty())
          << "a delivered continuous job keeps them";
      // Empties the slot by hand so this job no longer claims the buffer, which the next row hands
      // to another job.
      std::lock_guard lock(j->render_slot().mutex);
      j->render_slot().compute = ComputeState{};
    }
  }
}

}  // namespace
}  // namespace qj::job_test

namespace qj::job_test {
namespace {

TEST_F(RenderPathTest, ThePreferredLaneIsTheLaneObjectWhileItExists) {
  const Value job = make_job("prefers");
  {
    const Value context = engine.instantiate("JobRenderContext");
    const Value lane = engine.call_ok(context, "get_lanes").at(1);
    engine.set(job, "preferred_lane", lane);
    EXPECT_EQ(prop(job, "preferred_lane").object_id(), lane.object_id());
    engine.set(job, "preferred_lane", Value());
    EXPECT_TRUE(prop(job, "preferred_lane").is_nil());
    // Set once more after the clearing, so the job names the lane when the block ends. Reading nil
    // afterwards shows that the preference does not keep the lane alive.
    engine.set(job, "preferred_lane", lane);
  }
  EXPECT_TRUE(prop(job, "preferred_lane").is_nil()) << "its context and every other reference are gone";
  EXPECT_TRUE(prop(job, "_render_lane").is_nil());
}

TEST_F(RenderPathTest, AJobAQueueOwnsIsNotSubmittable) {
  // A manual queue leaves the job waiting, so it is still owned when it is submitted again.
  const Value queue = make_queue(kManual);
  const Value job = make_job("owned");
  ASSERT_TRUE(enqueue(queue, job));
  EXPECT_FALSE(engine.call_ok(job, "is_submittable").as_bool());
  EXPECT_FALSE(enqueue(queue, job));
  EXPECT_EQ(warnings_containing(refusal(queue, "Job 'owned' is already active with status 1")).size(), 1u);
}

}  // namespace
}  // namespace qj::job_test

namespace qj::job_test {
namespace {

TEST_F(RenderPathTest, TheDeviceIsTheCallingLanesOwnAndNullElsewhere) {
  qjhost::rendering::set_mode(Mode::Device);
  const Value job = make_job("device");
  const Value context = engine.instantiate("JobRenderContext");
  gdx::Ref<JobRenderContext>::from_variant(to_gdx(context))->link();
  const LaneHandle lane =
      gdx::Ref<JobRenderLane>::from_variant(to_gdx(engine.call_ok(context, "get_lanes").at(0)))
          ->core()
          ->handle();
  gdx::Ref<Job> native = native_job(job);
  // Three states: -1 until the task has run, 0 for a null device, 1 for a device. Waiting for a
  // value of at least 0 thus ends in either case, and the check after it tells them apart.
  std::atomic<int> on_lane{-1};
  ASSERT_FALSE(
      lane.submit(LaneTask([&](const LaneHandle &) { on_lane = native->get_rd().is_null() ? 0 : 1; })));
  ASSERT_TRUE(engine.frames_until([&] { return on_lane.load() >= 0; }));
  EXPECT_EQ(on_lane.load(), 1);
  // Either a nil value or a reference to a dead object counts as no device here.
  EXPECT_TRUE(prop(job, "_rd").is_nil() || !prop(job, "_rd").object_alive()) << "the main thread has no lane";
}

// Render-only native work has no CPU path, whatever the job's script offers.
TEST_F(RenderPathTest, RenderOnlyNativeWorkHasNoCpuPath) {
  const Value queue = make_queue();
  const Value context = engine.instantiate("JobRenderContext");
  gdx::Ref<Job> native = Job::from_render_work("native", std::make_unique<LaneOnly>());
  const Value job = to_host(native.variant());
  // The script would satisfy a CPU fallback for an ordinary job. Attaching it shows that the
  // native work decides: the job goes to the lane and warns once.
  engine.attach_script(job, cpu_path_script());
  engine.set(job, "kind", Value(kRender));
  engine.set(job, "context", context);
  engine.set(job, "fallback", Value(2));
  ASSERT_TRUE(enqueue(queue, job));
  ASSERT_TRUE(deliver_all(queue));
  EXPECT_FALSE(prop(job, "results").has(Value("cpu")));
  EXPECT_EQ(warnings_containing("Job: 'native' falls back to the CPU without a device, but has no CPU path.")
                .size(),
            1u);
}

}  // namespace
}  // namespace qj::job_test
