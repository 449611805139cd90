// Which driver a queue gets for each kind and thread count, and what that driver says of itself.
#include "drivers/factory.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "drivers/godot_threads.h"
#include "drivers/native_threads.h"
#include "drivers/test_queue.h"
#include "drivers/thread_pool.h"
#include "drivers/worker_pool.h"

namespace qj {
namespace {

using testing::EngineTest;
using K = JobDriverKind;

// Compared whole with what the engine printed, so the wording and the full stops must match the
// factory's message exactly.
constexpr const char *kCustomWarning =
    "JobQueue: Driver CUSTOM is set from Native (JobWorker::set_driver_factory). Using GODOT_THREADS.";

// One row: kind and threads go in, and the other fields are what must come out. kind and
// driver_kind differ in the rows where the factory puts another driver in place of the one asked
// for.
struct FactoryCase {
  const char *name;
  K kind;
  std::uint64_t threads;
  K driver_kind;
  std::optional<std::uint64_t> executors;  // none: the machine's available processors
  std::string label;
  std::vector<std::string> warnings;  // in order
  // The two defaults fit the pool drivers, whose rows end at the warnings. Main-thread rows turn
  // has_drain on, and manual rows turn claims_jobs off.
  bool claims_jobs = true;
  bool has_drain = false;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name on a failure
// instead of the raw bytes of the struct.
void PrintTo(const FactoryCase &c, std::ostream *out) {
  *out << c.name;
}

// EngineTest already brings the GoogleTest base class, so only the parameter interface is added;
// TestWithParam would bring in a second one.
class DriverFactoryBuiltin : public EngineTest, public ::testing::WithParamInterface<FactoryCase> {};

TEST_P(DriverFactoryBuiltin, MakesTheDriverTheKindAndCountAskFor) {
  const FactoryCase &c = GetParam();
  const std::unique_ptr<Driver> driver = DriverFactory::builtin(c.kind, c.threads);
  // An assertion that ends the test, because the lines below go through the pointer.
  ASSERT_NE(driver, nullptr);

  // Only an absent count is replaced by the machine's. A 0 in a row is a real expectation: that
  // driver has no executors of its own.
  const std::uint64_t executors = c.executors.value_or(available_processors());
  EXPECT_EQ(driver->kind(), c.driver_kind);
  EXPECT_EQ(driver->executor_count(), executors);
  EXPECT_EQ(driver->label(), c.label);
  EXPECT_EQ(driver->claims_jobs(), c.claims_jobs);
  // Only whether there is a drain function is compared, since function objects have no equality to
  // test.
  EXPECT_EQ(static_cast<bool>(driver->main_thread_drain()), c.has_drain);
  // Comparing whole lists checks text, order and number together, so a row with an empty list also
  // fails on an unexpected warning.
  EXPECT_EQ(warnings_containing("JobQueue:"), c.warnings);

  // A rebuilt queue gets a driver of the same kind and configuration, and no new warning.
  const std::unique_ptr<Driver> again = driver->recreate();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->kind(), c.driver_kind);
  EXPECT_EQ(again->executor_count(), executors);
  EXPECT_EQ(again->label(), c.label);
  // The warnings of the first call are still in the list, so the count must stay where it was: at
  // 2 for CustomPastTheLimitWarnsTwice, at 0 for NativeThreads.
  EXPECT_EQ(warnings_containing("JobQueue:").size(), c.warnings.size());
}

// Gives a list so that it can stand as a row's whole expectation; a row with a further warning
// takes element 0. capped(257) holds the one line "JobQueue: 257 threads asked; using the limit of
// 256."
std::vector<std::string> capped(std::uint64_t asked) {
  return {"JobQueue: " + std::to_string(asked) + " threads asked; using the limit of 256."};
}

// Zero threads turns every kind but MANUAL into the main-thread driver, and for CUSTOM this comes
// before its warning. The limit binds only where the driver starts the asked number of threads:
// 256 passes silently, 257 is the first count cut, and 5000 leaves the manual, main-thread and
// worker-pool rows without a warning. CUSTOM with 1000 first warns of its fallback, then of the
// limit. The names become test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, DriverFactoryBuiltin,
    ::testing::Values(
        FactoryCase{"ManualIgnoresTheCount", K::MANUAL, 8, K::MANUAL, 0, "manual", {}, false, false},
        FactoryCase{"ManualIsNeverCapped", K::MANUAL, 5000, K::MANUAL, 0, "manual", {}, false, false},
        FactoryCase{"ManualWithNoThreads", K::MANUAL, 0, K::MANUAL, 0, "manual", {}, false, false},
        FactoryCase{"GodotWithNoThreadsRunsOnTheMainThread",
                    K::GODOT_THREADS,
                    0,
                    K::MAIN_THREAD,
                    0,
                    "main thread",
                    {},
                    true,
                    true},
        FactoryCase{"NativeWithNoThreadsRunsOnTheMainThread",
                    K::NATIVE_THREADS,
                    0,
                    K::MAIN_THREAD,
                    0,
                    "main thread",
                    {},
                    true,
                    true},
        FactoryCase{"WorkerPoolWithNoThreadsRunsOnTheMainThread",
                    K::WORKER_THREAD_POOL,
                    0,
                    K::MAIN_THREAD,
                    0,
                    "main thread",
                    {},
                    true,
                    true},
        FactoryCase{"CustomWithNoThreadsRunsOnTheMainThreadSilently",
                    K::CUSTOM,
                    0,
                    K::MAIN_THREAD,
                    0,
                    "main thread",
                    {},
                    true,
                    true},
        FactoryCase{"MainThread", K::MAIN_THREAD, 4, K::MAIN_THREAD, 0, "main thread", {}, true, true},
        FactoryCase{"MainThreadIsNeverCapped",
                    K::MAIN_THREAD,
                    5000,
                    K::MAIN_THREAD,
                    0,
                    "main thread",
                    {},
                    true,
                    true},
        FactoryCase{"NativeThreads", K::NATIVE_THREADS, 3, K::NATIVE_THREADS, 3, "3 Native threads", {}},
        FactoryCase{"GodotThreads", K::GODOT_THREADS, 2, K::GODOT_THREADS, 2, "2 Godot threads", {}},
        FactoryCase{
            "GodotThreadsAtTheLimit", K::GODOT_THREADS, 256, K::GODOT_THREADS, 256, "256 Godot threads", {}},
        FactoryCase{"GodotThreadsPastTheLimit", K::GODOT_THREADS, 257, K::GODOT_THREADS, 256,
                    "256 Godot threads", capped(257)},
        FactoryCase{"NativeThreadsFarPastTheLimit", K::NATIVE_THREADS, 5000, K::NATIVE_THREADS, 256,
                    "256 Native threads", capped(5000)},
        FactoryCase{"WorkerPoolIgnoresTheCount",
                    K::WORKER_THREAD_POOL,
                    5,
                    K::WORKER_THREAD_POOL,
                    std::nullopt,
                    "WorkerThreadPool",
                    {}},
        FactoryCase{"WorkerPoolIsNeverCapped",
                    K::WORKER_THREAD_POOL,
                    5000,
                    K::WORKER_THREAD_POOL,
                    std::nullopt,
                    "WorkerThreadPool",
                    {}},
        FactoryCase{"CustomWarnsAndUsesGodotThreads",
                    K::CUSTOM,
                    4,
                    K::GODOT_THREADS,
                    4,
                    "4 Godot threads",
                    {kCustomWarning}},
        FactoryCase{"CustomPastTheLimitWarnsTwice",
                    K::CUSTOM,
                    1000,
                    K::GODOT_THREADS,
                    256,
                    "256 Godot threads",
                    {kCustomWarning, capped(1000)[0]}}),
    [](const ::testing::TestParamInfo<FactoryCase> &info) { return info.param.name; });

// The spawner behind a pool: its kind, and that every pool gets one of its own.
TEST_F(EngineTest, EachPoolGetsANewSpawnerOfItsKind) {
  // The same arguments twice, so a difference between the two spawners can only come from the call
  // itself.
  const auto native_a = DriverFactory::builtin(K::NATIVE_THREADS, 3);
  const auto native_b = DriverFactory::builtin(K::NATIVE_THREADS, 3);
  // CUSTOM reaches the Godot spawner through the fallback, which also shows that the substitute is
  // a real Godot pool.
  const auto godot = DriverFactory::builtin(K::CUSTOM, 1);
  // spawner() is reached through the pool type, not through Driver. The pointer cast gives null
  // for another driver type, which the assertion below catches before any use.
  const auto *a = dynamic_cast<const ThreadPoolDriver *>(native_a.get());
  const auto *b = dynamic_cast<const ThreadPoolDriver *>(native_b.get());
  const auto *g = dynamic_cast<const ThreadPoolDriver *>(godot.get());
  ASSERT_TRUE(a && b && g);
  EXPECT_NE(dynamic_cast<const NativeThreads *>(a->spawner().get()), nullptr);
  EXPECT_NE(dynamic_cast<const GodotThreads *>(g->spawner().get()), nullptr);
  // Compares the pointers held, not their contents. Both drivers are still alive, so one address
  // cannot have been reused for the other.
  EXPECT_NE(a->spawner(), b->spawner());
  // recreate shares the spawner instead.
  const auto again = a->recreate();
  // The reference cast throws std::bad_cast if recreate gave another driver type, and that fails
  // the test without a null check.
  EXPECT_EQ(dynamic_cast<const ThreadPoolDriver &>(*again).spawner(), a->spawner());
}

// One way to set up a factory, with the driver kind and the error print that create must lead to.
struct CreateCase {
  const char *name;
  DriverFactory::CustomFunction make;  // empty: a builtin factory of GODOT_THREADS x 2
  JobDriverKind expected;
  std::string error;  // an error print the call makes, "" for none
};

void PrintTo(const CreateCase &c, std::ostream *out) {
  *out << c.name;
}

class DriverFactoryCreate : public EngineTest, public ::testing::WithParamInterface<CreateCase> {};

// Asks for HIGH in every row; CustomGetsThePriority depends on that value.
TEST_P(DriverFactoryCreate, GivesTheDriverOfItsChoice) {
  const CreateCase &c = GetParam();
  // The nullptr in the Builtin row makes an empty std::function, which tests false and selects the
  // second branch.
  const DriverFactory factory = c.make ? DriverFactory(DriverFactory::Custom{
                                             std::make_shared<const DriverFactory::CustomFunction>(c.make)})
                                       : DriverFactory(DriverFactory::Builtin{K::GODOT_THREADS, 2});
  const std::unique_ptr<Driver> driver = factory.create(JobPriority::HIGH);
  ASSERT_NE(driver, nullptr);
  EXPECT_EQ(driver->kind(), c.expected);
  if (c.error.empty()) {
    EXPECT_TRUE(errors_containing("JobQueue:").empty());
  } else {
    // A list of exactly one, so an error printed twice fails as well.
    EXPECT_EQ(errors_containing("JobQueue:"), std::vector<std::string>{c.error});
  }
}

// A custom function that gives null and one that throws both still end in a usable main-thread
// driver and one error print. For the exception, its what() text stands in the parentheses.
INSTANTIATE_TEST_SUITE_P(
    Cases, DriverFactoryCreate,
    ::testing::Values(
        CreateCase{"Builtin", nullptr, K::GODOT_THREADS, ""},
        CreateCase{"CustomGetsThePriority",
                   [](JobPriority p) -> std::unique_ptr<Driver> {
                     // The kind reveals the argument: HIGH gives MANUAL, while any other priority
                     // would give NATIVE_THREADS and miss the expected kind.
                     return DriverFactory::builtin(p == JobPriority::HIGH ? K::MANUAL : K::NATIVE_THREADS, 1);
                   },
                   K::MANUAL, ""},
        CreateCase{"CustomGivingNone", [](JobPriority) -> std::unique_ptr<Driver> { return nullptr; },
                   K::MAIN_THREAD,
                   "JobQueue: The native driver factory gave no driver; using the main thread."},
        CreateCase{
            "CustomThatThrows",
            [](JobPriority) -> std::unique_ptr<Driver> { throw std::runtime_error("no threads today"); },
            K::MAIN_THREAD,
            "JobQueue: The native driver factory failed (no threads today); using the main thread."}),
    [](const ::testing::TestParamInfo<CreateCase> &info) { return info.param.name; });

}  // namespace
}  // namespace qj
