// The project setting "quelt_jobs/render/fallback": its registration and how contexts read it.
#include <gtest/gtest.h>

#include "lib/entry.h"
#include "render/fallback.h"
#include "render/render_fixture.h"

namespace qj {
namespace {

using render_test::RenderTest;
using render_test::Value;

constexpr const char *kSetting = "quelt_jobs/render/fallback";

TEST_F(RenderTest, ARegisteredSettingHasValueOneItsDefaultAndItsEditorInfo) {
  const Value settings = engine.singleton("ProjectSettings");
  EXPECT_TRUE(engine.call_ok(settings, "has_setting", {Value(kSetting)}).as_bool());
  EXPECT_EQ(engine.call_ok(settings, "get_setting", {Value(kSetting)}).as_int(), 1);
  // The current value and the initial value are separate entries that both have to be 1. The
  // preset test below changes the first of them.
  EXPECT_EQ(qjhost::rendering::initial_value(kSetting).as_int(), 1);
  const Value info = qjhost::rendering::property_info(kSetting);
  EXPECT_EQ(info.get(Value("name")).as_string(), kSetting);
  EXPECT_EQ(info.get(Value("type")).as_int(), 2);
  EXPECT_EQ(info.get(Value("hint")).as_int(), 2);
  // The setting offers no choice for 0, unlike the fallback property of a context, which also
  // accepts 0.
  EXPECT_EQ(info.get(Value("hint_string")).as_string(), "Error:1,CPU path:2,Refuse:3");
  EXPECT_TRUE(engine.prints().empty()) << "registration prints nothing";
}

// A value the project sets (as if from project.godot, before the library loads) is kept.
class PresetFallback : public ::testing::Test {
 protected:
  // Loading is a separate step, not part of the fixture's setup, so that a test can preset the
  // setting first. RenderTest does not fit here because its engine is already loaded when the test
  // body starts.
  void load() {
    engine.load_entry(&quelt_jobs_library_init);
    engine.initialize();
  }
  // Declared before engine and so destroyed after it, which means it still exists while the engine
  // is torn down.
  render_test::Watchdog watchdog{std::chrono::seconds(60)};
  qjhost::Engine engine;
};

TEST_F(PresetFallback, AProjectValueIsKeptAtRegistration) {
  // 3 differs from the default of 1, so a registration that overwrote the project's value would
  // show up in both checks.
  qjhost::rendering::preset_setting(kSetting, Value(3));
  load();
  EXPECT_EQ(engine.call_ok(engine.singleton("ProjectSettings"), "get_setting", {Value(kSetting)}).as_int(),
            3);
  EXPECT_EQ(FallbackSetting::read(), JobFallback::REFUSE);
}

// One row: the raw value stored in the setting and the fallback a new context must then report.
struct ReadCase {
  const char *name;
  Value value;
  JobFallback expected;
};

void PrintTo(const ReadCase &c, std::ostream *out) {
  *out << c.name;
}

class FallbackRead : public RenderTest, public ::testing::WithParamInterface<ReadCase> {};

// New contexts start from the setting; anything that is not 1 to 3 reads as ERROR, silently.
TEST_P(FallbackRead, NewContextsStartFromTheSetting) {
  // Must come before the instantiate call, because a context takes the setting over when it is
  // built.
  engine.call_ok(engine.singleton("ProjectSettings"), "set_setting", {Value(kSetting), GetParam().value});
  engine.clear_prints();
  const Value context = engine.instantiate("JobRenderContext");
  EXPECT_EQ(engine.get(context, "fallback").as_int(), to_int(GetParam().expected));
  EXPECT_TRUE(engine.prints().empty());
}

// Only the integers 1 to 3 count. 2.5 is not cut down to 2 and the text "2" is not parsed, so both
// read as ERROR, and so does 0, although a context's own property may hold it.
INSTANTIATE_TEST_SUITE_P(Table, FallbackRead,
                         ::testing::Values(ReadCase{"Zero", Value(0), JobFallback::ERROR},
                                           ReadCase{"One", Value(1), JobFallback::ERROR},
                                           ReadCase{"Two", Value(2), JobFallback::CPU_PATH},
                                           ReadCase{"Three", Value(3), JobFallback::REFUSE},
                                           ReadCase{"Seven", Value(7), JobFallback::ERROR},
                                           ReadCase{"MinusOne", Value(-1), JobFallback::ERROR},
                                           ReadCase{"AFloat", Value(2.5), JobFallback::ERROR},
                                           ReadCase{"AText", Value("2"), JobFallback::ERROR},
                                           ReadCase{"Erased", Value(), JobFallback::ERROR}),
                         [](const ::testing::TestParamInfo<ReadCase> &info) { return info.param.name; });

// A context keeps its own copy of the setting: before stays at 1 after the change, while after
// starts at 2.
TEST_F(RenderTest, ALaterChangeOfTheSettingAffectsOnlyContextsBuiltAfterwards) {
  const Value before = engine.instantiate("JobRenderContext");
  engine.call_ok(engine.singleton("ProjectSettings"), "set_setting", {Value(kSetting), Value(2)});
  const Value after = engine.instantiate("JobRenderContext");
  EXPECT_EQ(engine.get(before, "fallback").as_int(), 1);
  EXPECT_EQ(engine.get(after, "fallback").as_int(), 2);
}

}  // namespace
}  // namespace qj
