// The soak under each fault the host can switch: every case sets its fault before the soak's
// first phase (or between phases, once no executor or lane runs), checks that the library said
// what went wrong in its own words, and that no job was lost or finalized twice meanwhile. A
// case that can clear its fault then runs a phase without it, to show the library recovers.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/job_status.h"
#include "render/getter_rescue.h"
#include "soak/soak_fixture.h"
#include "soak/soak_host.h"

namespace qj::soak {
namespace {

using qjhost::InitMode;
using qjhost::rendering::Mode;

struct FaultCase {
  const char *name = "";
  Mode mode = Mode::Device;
  InitMode init = InitMode::Game;
  std::vector<std::int64_t> drivers = kEveryDriver;
  std::function<void(qjhost::Engine &)> set = {};    // before the first phase
  std::function<void(qjhost::Engine &)> clear = {};  // between phases; none: the fault stays
  std::vector<std::string> required = {};            // texts the library must have printed
  std::vector<std::string> allowed = {};             // texts it may print besides
};

std::ostream &operator<<(std::ostream &out, const FaultCase &c) {
  return out << c.name;
}

const std::vector<FaultCase> &fault_cases() {
  static const std::vector<FaultCase> cases{
      {.name = "NoThreadClass",
       .drivers = {kGodot},
       .set = [](qjhost::Engine &e) { e.faults().no_thread_class = true; },
       .clear = [](qjhost::Engine &e) { e.faults().no_thread_class = false; },
       .required = {"Godot's Thread class is unavailable"},
       .allowed = {"Thread", "could not start", "Could not start lane"}},
      {.name = "EveryThreadStartFails",
       .drivers = {kGodot},
       .set =
           [](qjhost::Engine &e) {
             e.faults().thread_start_fails = [](int) { return true; };
             e.faults().thread_start_error = 22;
           },
       .clear = [](qjhost::Engine &e) { e.faults().thread_start_fails = nullptr; },
       .required = {"Thread.start() returned error 22"},
       .allowed = {"could not start", "Could not start lane"}},
      {.name = "EveryOtherThreadStartFails",
       .drivers = {kGodot, kNative, kManual},
       .set =
           [](qjhost::Engine &e) {
             e.faults().thread_start_fails = [](int index) { return index % 2 == 1; };
             e.faults().thread_start_error = 1;
           },
       .clear = [](qjhost::Engine &e) { e.faults().thread_start_fails = nullptr; },
       .required = {"Thread.start() returned error 1"},
       .allowed = {"could not start", "Could not start lane"}},
      {.name = "ThreadlessWorkerPool",
       .drivers = {kPool, kMain, kManual},
       .set = [](qjhost::Engine &e) { e.set_threadless_worker_pool(true); }},
      {.name = "Headless", .mode = Mode::Headless, .required = {"falls back to the CPU without a device"}},
      {.name = "HeadlessThenDevice",
       .mode = Mode::Headless,
       .clear = [](qjhost::Engine &) { qjhost::rendering::set_mode(Mode::Device); },
       .required = {"falls back to the CPU without a device"}},
      {.name = "LocalDeviceFails",
       .set = [](qjhost::Engine &) { qjhost::rendering::faults().local_device_fails = true; },
       .clear = [](qjhost::Engine &) { qjhost::rendering::faults().local_device_fails = false; }},
      {.name = "SlowDeviceSync",
       .set = [](qjhost::Engine &) { qjhost::rendering::faults().sync_delay = std::chrono::milliseconds(2); },
       .clear =
           [](qjhost::Engine &) { qjhost::rendering::faults().sync_delay = std::chrono::milliseconds(0); }},
      {.name = "TinyDeviceLimits",
       .set =
           [](qjhost::Engine &) {
             for (std::int64_t limit = 0; limit < 64; ++limit) qjhost::rendering::set_limit(limit, 1);
           },
       .allowed = {"has an invalid group size"}},
      {.name = "SceneFirst", .init = InitMode::SceneFirst},
  };
  return cases;
}

class FaultMatrix : public ::testing::TestWithParam<FaultCase> {};

// The host comes up inside the test, after the fault's mode and init order are known.
class FaultHost : public SoakHost {
 public:
  FaultHost(Mode mode, InitMode init) : SoakHost(mode, init) {}
  void TestBody() override {}
  using SoakHost::engine;
  using SoakHost::expect_clean_exit;
};

TEST_P(FaultMatrix, TheLibrarySaysWhatFailedAndLosesNoJob) {
  const FaultCase &c = GetParam();
  FaultHost host(c.mode, c.init);
  if (c.set) c.set(host.engine);
  SoakOptions options;
  options.seed = soak_seed_from_env(0xfa017);
  options.jobs = std::max<std::int64_t>(1, soak_jobs_from_env(QJ_SOAK_DEFAULT_JOBS) / 50);
  options.phase_steps = 200;
  options.drivers = c.drivers;
  options.expected_errors = c.required;
  options.expected_errors.insert(options.expected_errors.end(), c.allowed.begin(), c.allowed.end());
  std::printf("fault %s: seed %llu, %lld jobs\n", c.name, static_cast<unsigned long long>(options.seed),
              static_cast<long long>(options.jobs));
  {
    Soak soak(host.engine, options);
    soak.run();
    soak.quiesce();
    for (const std::string &text : c.required)
      EXPECT_GT(soak.seen_expected(text), 0) << "the library never said \"" << text << "\"";
  }  // one soak at a time: each listens to the Jobs singleton
  if (c.clear && !::testing::Test::HasFailure()) {
    c.clear(host.engine);
    SoakOptions after = options;
    after.expected_errors.clear();
    Soak(host.engine, after).run();
  }
  host.expect_clean_exit();
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultMatrix, ::testing::ValuesIn(fault_cases()),
                         [](const ::testing::TestParamInfo<FaultCase> &info) {
                           return std::string(info.param.name);
                         });

// A COMPUTE job whose _provide_uniforms waits in ImageTexture3D.get_data(), a rendering-server
// getter that off the main thread blocks until the main thread flushes the server. While it
// waits, the main thread takes one step on the job or its queue under a watchdog that serves the
// getter only if the step is stuck; then a soak phase runs, to show nothing was left behind.
struct BlockedCase {
  const char *name = "";
  std::function<void(qjhost::Engine &, const Value &queue, const Value &job)> step;
  JobStatus after = JobStatus::WAITING;  // the job's status once the step returned
};

std::ostream &operator<<(std::ostream &out, const BlockedCase &c) {
  return out << c.name;
}

const std::vector<BlockedCase> &blocked_cases() {
  static const std::vector<BlockedCase> cases{
      {.name = "Shutdown",
       .step = [](qjhost::Engine &e, const Value &queue, const Value &) { e.call_ok(queue, "shutdown"); },
       .after = JobStatus::WAITING},
      {.name = "Flush",
       .step = [](qjhost::Engine &e, const Value &queue,
                  const Value &) { EXPECT_EQ(e.call_ok(queue, "flush").as_int(), 1); },
       .after = JobStatus::COMPLETED},
      {.name = "Setters",
       .step =
           [](qjhost::Engine &e, const Value &queue, const Value &job) {
             e.set(job, "group_size", Value::vector3i(1, 1, 1));
             e.set(job, "preferred_lane", Value(0));
             e.set(job, "fallback", Value(1));
             e.set(job, "results", Value::dictionary());
             e.set(job, "process", Value(0));
             EXPECT_EQ(e.call_ok(queue, "flush").as_int(), 1);
           },
       .after = JobStatus::COMPLETED},
  };
  return cases;
}

class BlockedLaneInTheSoak : public ::testing::TestWithParam<BlockedCase> {};

TEST_P(BlockedLaneInTheSoak, TheMainThreadKeepsTheRenderingServerFlushing) {
  const BlockedCase &c = GetParam();
  FaultHost host(Mode::Device, InitMode::Game);
  qjhost::Engine &engine = host.engine;
  constexpr const char *kKernel = "the soak's image reader";
  qjhost::rendering::ComputeKernel kernel;
  kernel.sets = {{0, {{0, 3, 0, true}}}};
  qjhost::rendering::register_kernel(kKernel, kernel);
  {
    const Value shader = kernel_shader(engine, kKernel);
    Value layers = Value::array();
    for (int i = 0; i < 2; ++i) {
      const Value image = engine.instantiate("Image");
      engine.call_ok(image, "set_data",
                     {Value(2), Value(2), Value(false), Value(5),
                      Value::packed_bytes(std::vector<std::uint8_t>(16, 7))});
      layers.push_back(image);
    }
    const Value volume = engine.instantiate("ImageTexture3D");
    engine.call_ok(volume, "create", {Value(5), Value(2), Value(2), Value(2), Value(false), layers});
    auto script = std::make_shared<qjhost::Script>();
    script->methods["_provide_shader"] = [shader](const Call &) { return shader; };
    script->methods["_provide_uniforms"] = [volume](const Call &call) {
      Value set = Value::dictionary();
      set.set(Value(0),
              qjhost::Engine::current().call_ok(call.self, "_provide_uniform_texture_3d", {volume}));
      Value sets = Value::array();
      sets.push_back(set);
      return sets;
    };
    script->methods["_compute"] = [](const Call &) { return Value::dictionary(); };
    const Value job = engine.instantiate("Job");
    engine.set(job, "id", Value::string_name("blocked"));
    engine.attach_script(job, script);
    engine.set(job, "kind", Value(2));
    engine.set(job, "group_size", Value::vector3i(1, 1, 1));
    const Value queue = engine.call_ok(engine.singleton("ClassDB"), "class_call_static",
                                       {Value("JobQueue"), Value::string_name("create_with_driver"), Value(1),
                                        Value(kGodot), Value(64), Value(1)});
    ASSERT_TRUE(engine.call_ok(queue, "enqueue", {job}).as_bool());
    ASSERT_TRUE(qj::testing::eventually([] { return qjhost::rendering::blocked_getters() > 0; }));
    EXPECT_TRUE(qj::testing::returns_without_rescue([&] { c.step(engine, queue, job); }))
        << "the main thread waited on the lane without flushing the rendering server";
    EXPECT_EQ(qj::testing::status_of(engine, job), c.after);
    EXPECT_EQ(qjhost::rendering::blocked_getters(), 0u);
    engine.call_ok(queue, "shutdown");
  }
  SoakOptions options;
  options.seed = soak_seed_from_env(0xb10c);
  options.jobs = std::max<std::int64_t>(1, soak_jobs_from_env(QJ_SOAK_DEFAULT_JOBS) / 200);
  options.phase_steps = 200;
  Soak(engine, options).run();
  host.expect_clean_exit();
}

INSTANTIATE_TEST_SUITE_P(Faults, BlockedLaneInTheSoak, ::testing::ValuesIn(blocked_cases()),
                         [](const ::testing::TestParamInfo<BlockedCase> &info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace qj::soak
