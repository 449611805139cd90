// Enums cross the engine boundary as integers; a value outside an enum is refused with the
// engine error "invalid <Type> variant" before the method runs.
#include <gtest/gtest.h>

#include <string>

#include "enums/traits.h"
#include "lib/entry.h"
#include "qjhost/host.h"

namespace {

// Sends integers through methods and a property that take enums, then checks which come back and
// which end in an error print. EnumBoundary gives each test a fresh EnumProbe on a new engine, and
// the outcome is read from the returned value and the engine's list of prints. Prints pile up
// until cleared, so a test that counts them clears them before the call it judges. EnumHints needs
// no engine.
class EnumBoundary : public ::testing::Test {
 protected:
  void SetUp() override {
    // The entry is loaded before initialize so that EnumProbe is registered by the time
    // instantiate asks for it. A failed ASSERT here keeps the test body from running.
    ASSERT_TRUE(engine.load_entry(&quelt_jobs_library_init));
    engine.initialize(qjhost::InitMode::Game);
    probe = engine.instantiate("EnumProbe");
    ASSERT_TRUE(probe.object_alive());
    engine.clear_prints();
  }
  qjhost::Engine engine;
  qjhost::Value probe;
};

struct ConversionCase {
  const char *method;
  std::int64_t value;
  const char *error;  // null: accepted and returned unchanged
};

TEST_F(EnumBoundary, InputEnumsAcceptTheirValuesAndRefuseOthers) {
  // The values sit close to the edges: priority has 0 to 2, so 2 passes while 3 and -1 are
  // refused. INT64_MIN has 32 zero low bits, so a check made after narrowing to 32 bits would take
  // it for 0 and accept it.
  const ConversionCase cases[] = {
      {"priority", 0, nullptr},
      {"priority", 2, nullptr},
      {"priority", 3, "invalid JobPriority variant"},
      {"priority", -1, "invalid JobPriority variant"},
      {"driver", 5, nullptr},
      {"driver", 6, "invalid JobDriverKind variant"},
      {"driver", -1, "invalid JobDriverKind variant"},
      {"process", 1, nullptr},
      {"process", 2, "invalid JobProcess variant"},
      {"kind", 2, nullptr},
      {"kind", 3, "invalid JobKind variant"},
      {"kind", -7, "invalid JobKind variant"},
      {"fallback", 3, nullptr},
      {"fallback", 4, "invalid JobFallback variant"},
      {"fallback", INT64_MIN, "invalid JobFallback variant"},
  };
  for (const ConversionCase &c : cases) {
    SCOPED_TRACE(std::string(c.method) + "(" + std::to_string(c.value) + ")");
    engine.clear_prints();
    const qjhost::CallResult result = engine.call(probe, c.method, {qjhost::Value(c.value)});
    if (c.error == nullptr) {
      EXPECT_TRUE(result.ok());
      EXPECT_EQ(result.value.as_int(), c.value);
      EXPECT_TRUE(engine.prints().empty());
    } else {
      // The probe's methods echo their input, so nil rather than a number shows that the method
      // did not run.
      EXPECT_TRUE(result.value.is_nil());
      EXPECT_EQ(engine.prints_containing(c.error).size(), 1u);
    }
  }
}

TEST_F(EnumBoundary, RefusedPropertyKeepsItsValue) {
  for (std::int64_t bad : {6, -1}) {
    engine.clear_prints();
    engine.set(probe, "driver_kind", qjhost::Value(bad));
    EXPECT_EQ(engine.prints_containing("invalid JobDriverKind variant").size(), 1u);
    // 1 is NATIVE_THREADS, the value driver_ starts with, so the refused set never reached
    // set_driver.
    EXPECT_EQ(engine.get(probe, "driver_kind").as_int(), 1);
  }
  engine.set(probe, "driver_kind", qjhost::Value(3));
  EXPECT_EQ(engine.get(probe, "driver_kind").as_int(), 3);
}

TEST(EnumHints, DisplayNamesJoinedInValueOrder) {
  EXPECT_EQ(gdx::enum_hint_string<qj::JobStatus>(), "Waiting:0,Queued:1,Posted:2,Dispatched:3,Completed:4");
  EXPECT_EQ(gdx::enum_hint_string<qj::JobProcess>(), "Oneshot:0,Continuous:1");
  EXPECT_EQ(gdx::enum_hint_string<qj::JobKind>(), "Cpu:0,Render:1,Compute:2");
  EXPECT_EQ(gdx::enum_hint_string<qj::JobFallback>(), "Context:0,Error:1,CpuPath:2,Refuse:3");
  EXPECT_EQ(gdx::enum_hint_string<qj::JobFailure>(),
            "None:0,NoDevice:1,NoContext:2,ContextDisposed:3,LaneClosed:4,SetupFailed:5,DispatchFailed:6,"
            "WorkFailed:7,Reported:8");
  EXPECT_EQ(gdx::enum_hint_string<qj::JobPriority>(), "Low:0,Normal:1,High:2");
  EXPECT_EQ(gdx::enum_hint_string<qj::JobDriverKind>(),
            "GodotThreads:0,NativeThreads:1,WorkerThreadPool:2,MainThread:3,Custom:4,Manual:5");
  EXPECT_EQ(gdx::enum_hint_string<qj::JobTraceKind>(), "");
}

TEST_F(EnumBoundary, PropertyOfAnEnumTypeCarriesItsHint) {
  const qjhost::Value properties = engine.class_property_list("EnumProbe");
  // Without this flag the test would pass when the list lacks driver_kind, since the checks in the
  // loop would not run.
  bool found = false;
  for (std::size_t i = 0; i < properties.size(); ++i) {
    const qjhost::Value property = properties.at(i);
    if (property.get("name").as_string() != "driver_kind") continue;
    found = true;
    EXPECT_EQ(property.get("type").as_int(), QGD_TYPE_INT);
    EXPECT_EQ(property.get("hint").as_int(), QGD_HINT_ENUM);
    EXPECT_EQ(property.get("hint_string").as_string(),
              "GodotThreads:0,NativeThreads:1,WorkerThreadPool:2,MainThread:3,Custom:4,Manual:5");
  }
  EXPECT_TRUE(found);
}

}  // namespace
