// Nothing a work source throws crosses a thread entry or an engine callback: the native thread
// body, the engine thread's callable, the worker-pool task and the deferred drain each swallow
// it, and the engine hears nothing of it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>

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
  int calls;  // work-source calls the notification leads to
};

void PrintTo(const EscapeCase &c, std::ostream *out) {
  *out << c.name;
}

class NoEscape : public EngineTest, public ::testing::WithParamInterface<EscapeCase> {};

TEST_P(NoEscape, AThrowingWorkSourceIsSwallowedWhereItRuns) {
  const EscapeCase &c = GetParam();
  auto source = std::make_shared<ThrowingSource>();
  const std::unique_ptr<Driver> driver = c.make();
  ASSERT_FALSE(driver->start(source, ExecutorConfig{"Q1", JobPriority::NORMAL}).has_value());
  driver->notify(1);

  ASSERT_TRUE(engine.frames_until([&] { return source->calls() == c.calls; }));
  EXPECT_FALSE(driver->join());
  engine.frames(1);
  EXPECT_EQ(source->calls(), c.calls);
  // The binding reports a failure that reaches a callable's edge; none may get that far.
  EXPECT_TRUE(errors_containing("failed").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, NoEscape,
    ::testing::Values(
        EscapeCase{"MainThreadDrain", [] { return std::make_unique<MainThreadDriver>(); }, 1},
        EscapeCase{"NativeThreadBody",
                   [] { return std::make_unique<ThreadPoolDriver>(std::make_shared<NativeThreads>(), 2); },
                   2},
        EscapeCase{"GodotThreadCallable",
                   [] { return std::make_unique<ThreadPoolDriver>(std::make_shared<GodotThreads>(), 2); }, 2},
        EscapeCase{"WorkerPoolTask", [] { return std::make_unique<WorkerPoolDriver>(); }, 1}),
    [](const ::testing::TestParamInfo<EscapeCase> &info) { return info.param.name; });

TEST_F(EngineTest, TheDrainFunctionSwallowsAThrowingWorkSource) {
  auto source = std::make_shared<ThrowingSource>();
  MainThreadDriver driver;
  ASSERT_FALSE(driver.start(source, ExecutorConfig{"Q2", JobPriority::LOW}).has_value());
  driver.main_thread_drain()();
  EXPECT_EQ(source->calls(), 1);
  EXPECT_FALSE(driver.drain().running());  // the run flag is cleared on the way out
  EXPECT_FALSE(driver.join());
}

TEST_F(EngineTest, AThreadCallableWhoseBodyThrowsReturnsQuietly) {
  const gdx::Callable callable =
      GodotThreads::callable_for("t", [] { throw std::runtime_error("body failed"); });
  callable.call();
  EXPECT_TRUE(errors_containing("failed").empty());
}

}  // namespace
}  // namespace qj
