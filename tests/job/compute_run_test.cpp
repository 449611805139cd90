// COMPUTE jobs on their lanes: the set-up, dispatch and read-back through the host's devices and
// kernels, the failures of each step with their texts, reuse by CONTINUOUS jobs and release by
// ONESHOT ones, the pipeline cache, the resource methods and their lane check.
#include <algorithm>
#include <atomic>
#include <thread>

#include "job/compute_fixture.h"

namespace qj::job_test {
namespace {

using qjhost::rendering::device_calls;

// Whether the calls hold the expected ones in that order (others may come between).
bool in_order(const std::vector<std::string> &calls, const std::vector<std::string> &expected) {
  // The search position only moves forward, so every expected name must be found after the match
  // before it. Calls {a, b, a} satisfy {a, b} and {a, a}, but not {b, b}.
  auto at = calls.begin();
  for (const std::string &method : expected) {
    at = std::find(at, calls.end(), method);
    if (at == calls.end()) return false;
    // Stepping past the match keeps one recorded call from standing for two expected entries. The
    // end check above has already returned, so the increment stays in range.
    ++at;
  }
  return true;
}

std::size_t count_of(const std::vector<std::string> &calls, std::string_view method) {
  return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), method));
}

// The full path of one successful job. The run asserts the delivered bytes first, then the device
// calls that produced them, then the release that follows on the lane.
TEST_F(ComputeTest, AComputeJobDoublesItsBufferAndReadsItBack) {
  auto state = std::make_shared<ComputeScriptState>();
  state->shader = shader_file();
  const Value queue = make_queue();
  const Value job = compute_job("double", state);
  ASSERT_TRUE(enqueue(queue, job));
  ASSERT_TRUE(deliver_all(queue));
  EXPECT_EQ(prop(job, "failure").as_int(), 0) << prop(job, "results").to_string();
  EXPECT_EQ(ints_of(prop(job, "results").get(Value("out")).as_bytes()),
            (std::vector<std::int32_t>{2, 4, 6, 8}));
  // The order carries the rules: the limits are read once the uniform set is known to be valid and
  // before a compute list is opened, and the buffer is read only after submit and sync, when the
  // kernel's writes are complete.
  EXPECT_TRUE(in_order(lane_calls(),
                       {"shader_create_from_spirv", "compute_pipeline_create", "storage_buffer_create",
                        "uniform_set_create", "uniform_set_is_valid", "limit_get", "compute_list_begin",
                        "compute_list_bind_compute_pipeline", "compute_list_bind_uniform_set",
                        "compute_list_dispatch", "compute_list_end", "submit", "sync", "buffer_get_data"}));
  // ONESHOT: the cycle's end frees the buffer and the set on the lane; the pipeline stays cached.
  EXPECT_FALSE(prop(job, "setup").as_bool());
  // Delivery does not wait for the lane to free the resources, so the count is polled instead of
  // read once.
  ASSERT_TRUE(eventually([&] { return count_of(lane_calls(), "free_rid") == 2; }));
  EXPECT_EQ(qjhost::rendering::counters().invalid_frees, 0u);
  // The streamed text is evaluated only when the expectation fails, so front() is never called on
  // an empty list.
  EXPECT_TRUE(engine.prints().empty()) << engine.prints().front().text();
}

TEST_F(ComputeTest, TracingShowsTheComputeSynchronizationAndReadbackSpans) {
  auto sink = std::make_shared<SpanSink>();
  Trace::install_native_sink(sink);
  Trace::set_enabled(true);
  auto state = std::make_shared<ComputeScriptState>();
  state->shader = shader_file();
  const Value queue = make_queue();
  const Value job = compute_job("traced", state);
  ASSERT_TRUE(enqueue(queue, job));
  ASSERT_TRUE(deliver_all(queue));
  Trace::set_enabled(false);
  std::vector<std::string> lane_spans;
  // Events are compared as whole strings and all others are dropped, so spans of the queue and the
  // executor don't disturb the comparison. What remains must show synchronization and readback,
  // one after the other, nested inside the compute span.
  for (const std::string &event : sink->events()) {
    for (const char *op : {"compute", "device synchronization", "readback"})
      if (event == std::string("begin ") + op || event == std::string("end ") + op)
        lane_spans.push_back(event);
  }
  EXPECT_EQ(lane_spans, (std::vector<std::string>{"begin compute", "begin device synchronization",
                                                  "end device synchronization", "begin readback",
                                                  "end readback", "end compute"}));
}

// The job stays set up between cycles, so the second cycle must add a dispatch without adding a
// call to the set-up hook or another uniform set.
TEST_F(ComputeTest, AContinuousJobSetsUpOnceAndDispatchesEachCycle) {
  auto state = std::make_shared<ComputeScriptState>();
  state->shader = shader_file();
  const Value queue = make_queue();
  const Value job = compute_job("again", state);
  engine.set(job, "process", Value(1));
  const std::shared_ptr<int> delivered = count_completions(job);
  ASSERT_TRUE(enqueue(queue, job));
  ASSERT_TRUE(engine.frames_until([&] { return *delivered == 1; }));
  EXPECT_TRUE(prop(job, "setup").as_bool());
  // After its first delivery the job is parked and does not run again by itself; this call starts
  // the second cycle.
  engine.call_ok(queue, "admit_parked");
  ASSERT_TRUE(engine.frames_until([&] { return *delivered == 2; }));
  EXPECT_EQ(state->setups, 1);
  EXPECT_EQ(count_of(lane_calls(), "uniform_set_create"), 1u);
  // The same buffer, doubled twice.
  EXPECT_EQ(ints_of(prop(job, "results").get(Value("out")).as_bytes()),
            (std::vector<std::int32_t>{4, 8, 12, 16}));
  // A continuous job keeps its resources until it is discarded, so the set-up flag, still true
  // after the first delivery, falls only here.
  engine.call_ok(queue, "shutdown");
  EXPECT_FALSE(prop(job, "setup").as_bool()) << "the discard released it";
}

// A refused dispatch reports failure 6, whereas a failed set-up reports 5. Only the latter gives
// up the resources; here the job is repaired by changing a property and runs again on what it
// already holds.
TEST_F(ComputeTest, ADispatchFailureLeavesTheJobSetUpForItsNextCycle) {
  auto state = std::make_shared<ComputeScriptState>();
  state->shader = shader_file();
  const Value queue = make_queue();
  const Value job = compute_job("fix", state);
  engine.set(job, "process", Value(1));
  // Zero workgroups on x is below the minimum of 1, so the cycle fails after set-up has succeeded.
  engine.set(job, "group_size", Value::vector3i(0, 1, 1));
  const std::shared_ptr<int> delivered = count_completions(job);
  ASSERT_TRUE(enqueue(queue, job));
  ASSERT_TRUE(engine.frames_until([&] { return *delivered == 1; }));
  EXPECT_EQ(prop(job, "failure").as_int(), 6);
  EXPECT_TRUE(prop(job, "setup").as_bool());
  engine.set(job, "group_size", Value::vector3i(1, 1, 1));
  engine.call_ok(queue, "admit_parked");
  ASSERT_TRUE(engine.frames_until([&] { return *delivered == 2; }));
  EXPECT_EQ(prop(job, "failure").as_int(), 0);
  EXPECT_EQ(state->setups, 1) << "nothing was rebuilt";
  // Doubled once, not twice: the refused first cycle never ran the kernel on the buffer. Had it
  // done so, the values would be 4, 8, 12, 16.
  EXPECT_EQ(ints_of(prop(job, "results").get(Value("out")).as_bytes()),
            (std::vector<std::int32_t>{2, 4, 6, 8}));
  engine.call_ok(queue, "shutdown");
}

TEST_F(ComputeTest, JobsWhoseShaderFilesShareAPathShareOnePipeline) {
  const Value queue = make_queue();
  // One lane, so that both jobs run where the first one's pipeline is cached.
  const Value own = engine.call_static("JobRenderContext", "create", {Value(1)});
  std::vector<Value> jobs;
  for (int i = 0; i < 2; ++i) {
    // Each job gets its own state and its own shader file object, so the path is what the two have
    // in common.
    auto state = std::make_shared<ComputeScriptState>();
    state->shader = shader_file(kDoubleKernel, "res://shaders/double.glsl");
    jobs.push_back(compute_job("shared", state, own));
    ASSERT_TRUE(enqueue(queue, jobs.back()));
    // Delivering inside the loop finishes the first job before the second is queued, so the second
    // one finds the pipeline already made.
    ASSERT_TRUE(deliver_all(queue));
  }
  EXPECT_EQ(count_of(lane_calls(), "compute_pipeline_create"), 1u);
  EXPECT_EQ(prop(jobs[1], "failure").as_int(), 0);
}

// One way to break the set-up: arrange spoils an otherwise working script state, and print is the
// text that must then appear exactly once.
struct SetupCase {
  const char *what;
  std::function<void(ComputeTest &, ComputeScriptState &)> arrange;
  const char *print;
};

class SetupFailure : public ComputeTest, public ::testing::WithParamInterface<SetupCase> {};

// Wraps a single entry as the uniforms hook returns them: an array of sets, each a dictionary from
// binding to uniform. The only set has index 0, which is why the expected prints speak of uniform
// set 0.
Value one_set(const Value &key, const Value &value) {
  Value set = Value::dictionary();
  set.set(key, value);
  Value sets = Value::array();
  sets.push_back(set);
  return sets;
}

// A set whose entry is a fresh storage buffer under the key.
std::function<Value(const Call &)> buffer_under(Value key) {
  // The buffer is requested through the job's own method while the hook runs, so the job owns it
  // and must free it when a later step fails. The key is captured by value because the returned
  // function outlives this call.
  return [key](const Call &call) {
    const Value uniform = qjhost::Engine::current().call_ok(call.self, "_provide_storage_buffer",
                                                            {Value::packed_bytes(int_bytes({1}))});
    return one_set(key, uniform);
  };
}

TEST_P(SetupFailure, FailsWithItsPrintAndFreesWhatWasMade) {
  const SetupCase &c = GetParam();
  auto state = std::make_shared<ComputeScriptState>();
  state->shader = shader_file();
  // Runs after the working shader is in place and before the job is created from the state, so a
  // case changes only the part it wants to break.
  c.arrange(*this, *state);
  const Value queue = make_queue();
  const Value job = compute_job("c", state);
  ASSERT_TRUE(enqueue(queue, job));
  ASSERT_TRUE(deliver_all(queue));
  EXPECT_EQ(prop(job, "failure").as_int(), 5);
  EXPECT_EQ(prop(job, "results").get(Value("error")).as_string(), "Compute job 'c' could not be set up.");
  EXPECT_EQ(errors_containing(c.print).size(), 1u) << c.print;
  // The text also matches inside "ComputeJob: 'c'", so this counts prints of both prefixes. A
  // follow-up print from a later step would raise the count to 2.
  EXPECT_EQ(errors_containing("Job: 'c'").size(), 1u) << "the failing step's print is the only one";
  EXPECT_FALSE(prop(job, "setup").as_bool());
  // Every buffer the job made before the failure is freed on its lane.
  std::vector<std::uint64_t> made;
  for (const auto &call : device_calls("storage_buffer_create")) made.push_back(call.rid);
  // The frees arrive from the lane, so the list is rebuilt on every poll. When no buffer was made,
  // all_of over the empty list holds at once.
  ASSERT_TRUE(eventually([&] {
    std::vector<std::uint64_t> freed;
    for (const auto &call : device_calls("free_rid")) freed.push_back(call.rid);
    return std::all_of(made.begin(), made.end(), [&](std::uint64_t rid) {
      return std::find(freed.begin(), freed.end(), rid) != freed.end();
    });
  }));
  EXPECT_EQ(qjhost::rendering::counters().invalid_frees, 0u);
  // The job was given no context of its own, so its failure is counted in the shared one, and once
  // only.
  const Value context = engine.call_static("JobRenderContext", "get_shared");
  EXPECT_EQ(prop(engine.call_ok(context, "read_stats"), "errors").as_int(), 1);
}

// The name generator uses the what field as the test's name, so it must be unique in the table and
// hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, SetupFailure,
    ::testing::Values(
        SetupCase{"NoShader", [](ComputeTest &, ComputeScriptState &s) { s.shader = Value(); },
                  "ComputeJob: 'c' did not provide an RDShaderFile."},
        SetupCase{"NotACompute",
                  [](ComputeTest &, ComputeScriptState &s) {
                    // A genuine shader file whose bytecode has a vertex stage only: it passes the
                    // check for a provided file and fails at the pipeline step.
                    qjhost::Engine &engine = qjhost::Engine::current();
                    const Value spirv = engine.instantiate("RDShaderSPIRV");
                    engine.set(spirv, "bytecode_vertex",
                               Value::packed_bytes(qjhost::rendering::vertex_bytecode()));
                    s.shader = engine.instantiate("RDShaderFile");
                    engine.call_ok(s.shader, "set_bytecode", {spirv});
                  },
                  "ComputeJob: 'c' could not create its shader pipeline."},
        SetupCase{"NegativeKey",
                  [](ComputeTest &, ComputeScriptState &s) { s.uniforms = buffer_under(Value(-1)); },
                  "ComputeJob: 'c' uniform set 0 has a negative binding."},
        SetupCase{"KeyPast32Bits",
                  [](ComputeTest &, ComputeScriptState &s) {
                    // This is 2 to the power of 32, whose low 32 bits are zero. Narrowed before
                    // the check it would become binding 0 and be accepted, so the range must be
                    // tested on the 64-bit key.
                    s.uniforms = buffer_under(Value(std::int64_t{4294967296}));
                  },
                  "ComputeJob: 'c' uniform set 0 has a negative binding."},
        SetupCase{"NotAUniform",
                  [](ComputeTest &, ComputeScriptState &s) {
                    s.uniforms = [](const Call &call) {
                      // The buffer under "a" exists by the time the bad value under "b" is found,
                      // so this case also exercises the release of a partly built set. The
                      // dictionary is shared by reference, so setting "b" changes the array's
                      // entry.
                      Value sets = buffer_under(Value("a"))(call);
                      sets.at(0).set(Value("b"), Value(3));
                      return sets;
                    };
                  },
                  "ComputeJob: 'c' uniform set 0 contains a non-RDUniform value."},
        SetupCase{"SetNotValid",
                  [](ComputeTest &, ComputeScriptState &s) { s.uniforms = buffer_under(Value(5)); },
                  "ComputeJob: 'c' could not create uniform set 0."},
        SetupCase{
            "UniformsNotAnArray",
            [](ComputeTest &, ComputeScriptState &s) { s.uniforms = [](const Call &) { return Value(7); }; },
            "Job: 'c' _provide_uniforms() must return an Array of Dictionary."},
        SetupCase{"UniformsNotCallable",
                  [](ComputeTest &, ComputeScriptState &s) { s.arg_counts["_provide_uniforms"] = 1; },
                  "Job: 'c' could not call _provide_uniforms()"},
        SetupCase{"SetNotADictionary",
                  [](ComputeTest &, ComputeScriptState &s) {
                    s.uniforms = [](const Call &) {
                      Value sets = Value::array();
                      sets.push_back(Value(1));
                      return sets;
                    };
                  },
                  "ComputeJob: 'c' uniform set 0 is not a Dictionary."}),
    [](const auto &info) { return std::string(info.param.what); });

// A group size and its expected outcome. Each refused case is wrong on one axis only, so the print
// must name that axis.
struct GroupCase {
  const char *what;
  int x, y, z;
  const char *print;  // "" for a dispatch that goes ahead
};

class GroupSize : public ComputeTest, public ::testing::WithParamInterface<GroupCase> {};

TEST_P(GroupSize, IsCheckedAgainstTheDeviceLimits) {
  const GroupCase &c = GetParam();
  // This 8 is the bound that the y cases meet, while the next line's -1 reads as
  // 18446744073709551615 and bounds z. Compared as a signed number it would refuse every count on
  // z, yet AtTheLimit dispatches 2147483647 there.
  qjhost::rendering::set_limit(29, 8);
  qjhost::rendering::set_limit(30, -1);  // a driver's "no limit", as an unsigned 64-bit value
  auto state = std::make_shared<ComputeScriptState>();
  state->shader = shader_file();
  const Value queue = make_queue();
  const Value job = compute_job("g", state);
  engine.set(job, "group_size", Value::vector3i(c.x, c.y, c.z));
  ASSERT_TRUE(enqueue(queue, job));
  ASSERT_TRUE(deliver_all(queue));
  if (c.print[0] == '\0') {
    EXPECT_EQ(prop(job, "failure").as_int(), 0);
    EXPECT_EQ(count_of(lane_calls(), "compute_list_dispatch"), 1u);
    return;
  }
  EXPECT_EQ(prop(job, "failure").as_int(), 6);
  EXPECT_EQ(prop(job, "results").get(Value("error")).as_string(), "Compute job 'g' could not dispatch.");
  EXPECT_EQ(errors_containing(c.print).size(), 1u) << c.print;
  // The size is checked before a compute list is opened, so a refusal leaves no list to close.
  EXPECT_EQ(count_of(lane_calls(), "compute_list_begin"), 0u);
}

// Both ends of the range are inclusive: 8 on y runs and 9 does not. The negative case meets the
// largest unsigned limit on purpose: -1 converted to unsigned equals that limit and would pass an
// upper-bound check alone, so the sign has to be tested as well.
INSTANTIATE_TEST_SUITE_P(
    Table, GroupSize,
    ::testing::Values(
        GroupCase{"ZeroX", 0, 1, 1,
                  "ComputeJob: 'g' has an invalid group size: 0 workgroups on x, where the device runs 1 to "
                  "2147483647."},
        GroupCase{"AtTheLimit", 2147483647, 8, 2147483647, ""},
        GroupCase{
            "OverTheLimit", 1, 9, 1,
            "ComputeJob: 'g' has an invalid group size: 9 workgroups on y, where the device runs 1 to 8."},
        GroupCase{"Negative", 1, 1, -1,
                  "ComputeJob: 'g' has an invalid group size: -1 workgroups on z, where the device runs 1 to "
                  "18446744073709551615."}),
    [](const auto &info) { return std::string(info.param.what); });

}  // namespace
}  // namespace qj::job_test
