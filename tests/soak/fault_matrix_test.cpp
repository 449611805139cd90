// The soak under each fault the host can switch: every case sets its fault before the soak's
// first phase (or between phases, once no executor or lane runs), checks that the library said
// what went wrong in its own words, and that no job was lost or finalized twice meanwhile. A
// case that can clear its fault then runs a phase without it, to show the library recovers.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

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
           }},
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

}  // namespace
}  // namespace qj::soak
