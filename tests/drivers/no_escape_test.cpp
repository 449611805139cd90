// Nothing a work source throws crosses a thread entry or an engine callback. A failure inside one
// of the library's callables (the engine thread's, the worker-pool task, the deferred drain) is
// reported once, with the callable's name; the native thread's body, no callable, ends quietly.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "drivers/godot_threads.h"
#include "drivers/main_thread.h"
#include "drivers/native_threads.h"
#include "drivers/test_queue.h"
#include "drivers/thread_pool.h"
#include "drivers/worker_pool.h"

namespace qj {
namespace {

using testing::EngineTest;
using testing::ThrowingSource;

struct EscapeCase {
  const char *name;
  std::function<std::unique_ptr<Driver>()> make;
  int calls;                      // work-source calls the notification leads to
  std::vector<std::string> seen;  // the errors reported, in any order
};

void PrintTo(const EscapeCase &c, std::ostream *out) {
  *out << c.name;
}

class NoEscape : public EngineTest, public ::testing::WithParamInterface<EscapeCase> {};

TEST_P(NoEscape, AThrowingWorkSourceIsCaughtWhereItRunsAndReportedOnceByName) {
  const EscapeCase &c = GetParam();
  auto source = std::make_shared<ThrowingSource>();
  const std::unique_ptr<Driver> driver = c.make();
  ASSERT_FALSE(driver->start(source, ExecutorConfig{"Q1", JobPriority::NORMAL}).has_value());
  driver->notify(1);

  ASSERT_TRUE(engine.frames_until([&] { return source->calls() == c.calls; }));
  EXPECT_FALSE(driver->join());
  engine.frames(1);
  EXPECT_EQ(source->calls(), c.calls);
  std::vector<std::string> reported = errors_containing("failed");
  std::sort(reported.begin(), reported.end());
  EXPECT_EQ(reported, c.seen);
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, NoEscape,
    ::testing::Values(
        EscapeCase{"MainThreadDrain",
                   [] { return std::make_unique<MainThreadDriver>(); },
                   1,
                   {"Callable 'quelt_jobs_main_thread_drain' failed: run_next failed"}},
        EscapeCase{"NativeThreadBody",
                   [] { return std::make_unique<ThreadPoolDriver>(std::make_shared<NativeThreads>(), 2); },
                   2,
                   {}},
        EscapeCase{"GodotThreadCallable",
                   [] { return std::make_unique<ThreadPoolDriver>(std::make_shared<GodotThreads>(), 2); },
                   2,
                   {"Callable 'Jobs/Normal pool Q1 worker 0' failed: serve failed",
                    "Callable 'Jobs/Normal pool Q1 worker 1' failed: serve failed"}},
        EscapeCase{"WorkerPoolTask",
                   [] { return std::make_unique<WorkerPoolDriver>(); },
                   1,
                   {"Callable 'quelt-jobs' failed: run_next failed"}}),
    [](const ::testing::TestParamInfo<EscapeCase> &info) { return info.param.name; });

TEST_F(EngineTest, TheDrainFunctionReportsAThrowingWorkSourceAsTheDrainsAndReturns) {
  auto source = std::make_shared<ThrowingSource>();
  MainThreadDriver driver;
  ASSERT_FALSE(driver.start(source, ExecutorConfig{"Q2", JobPriority::LOW}).has_value());
  driver.main_thread_drain()();
  EXPECT_EQ(source->calls(), 1);
  EXPECT_EQ(errors_containing("failed"),
            std::vector<std::string>{"Callable 'quelt_jobs_main_thread_drain' failed: run_next failed"});
  EXPECT_FALSE(driver.drain().running());  // the run flag is cleared on the way out
  EXPECT_FALSE(driver.join());
}

TEST_F(EngineTest, AThreadCallableWhoseBodyThrowsIsReportedOnceByItsName) {
  const gdx::Callable callable =
      GodotThreads::callable_for("t", [] { throw std::runtime_error("body failed"); });
  callable.call();
  EXPECT_EQ(errors_containing("failed"), std::vector<std::string>{"Callable 't' failed: body failed"});
}

}  // namespace
}  // namespace qj
