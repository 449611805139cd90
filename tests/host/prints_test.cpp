// Error prints: captured with their function, file and line, echoed to stderr in the engine's
// terminal format; the _with_message forms show the message.
#include "host_test_support.h"

namespace {

using host_test::FakeEngineTest;
using qjhost::Print;

TEST_F(FakeEngineTest, PrintsAreCapturedWithTheirOrigin) {
  auto get = [](const char *name) { return fake::proc_address()(name); };
  auto with_message = reinterpret_cast<qgd_print_with_message_fn>(get("print_warning_with_message"));
  auto script_error = reinterpret_cast<qgd_print_fn>(get("print_script_error"));
  // Removes prints from setting up the fixture, so the three below are the whole list and can be
  // checked by position.
  engine.clear_prints();
  testing::internal::CaptureStderr();
  fake::api().print_error("Condition \"x\" is true.", "do_thing", "src/thing.cpp", 12, 0);
  with_message("Condition \"y\" is true.", "y must hold", "check", "src/check.cpp", 7, 1);
  script_error("bad script", "_ready", "res://a.gd", 5, 0);
  // Capturing ends before the first check, so that a failure message still reaches the real
  // stderr.
  const std::string echoed = testing::internal::GetCapturedStderr();

  const std::vector<Print> prints = engine.prints();
  ASSERT_EQ(prints.size(), 3u);
  EXPECT_EQ(prints[0].severity, Print::Severity::Error);
  EXPECT_EQ(prints[0].text(), "Condition \"x\" is true.");
  EXPECT_EQ(prints[0].function, "do_thing");
  EXPECT_EQ(prints[0].file, "src/thing.cpp");
  EXPECT_EQ(prints[0].line, 12);
  EXPECT_EQ(prints[1].severity, Print::Severity::Warning);
  // The condition is kept in the description even when a message replaces it in text(), so both
  // can be checked.
  EXPECT_EQ(prints[1].description, "Condition \"y\" is true.");
  EXPECT_EQ(prints[1].text(), "y must hold") << "the message is shown in place of the description";
  EXPECT_EQ(prints[2].severity, Print::Severity::ScriptError);

  if (std::getenv("QJHOST_QUIET") == nullptr) {
    // The second line is indented so that its colon falls under the colon of the heading. ERROR:
    // is 6 characters and gets 3 spaces before at:, WARNING: is 8 and gets 5, SCRIPT ERROR: is 13
    // and gets 10.
    EXPECT_EQ(echoed,
              "ERROR: Condition \"x\" is true.\n   at: do_thing (src/thing.cpp:12)\n"
              "WARNING: y must hold\n     at: check (src/check.cpp:7)\n"
              "SCRIPT ERROR: bad script\n          at: _ready (res://a.gd:5)\n");
  }
  // The search finds words that appear in the message and not in the condition.
  EXPECT_EQ(engine.prints_containing("must hold").size(), 1u);
}

TEST_F(FakeEngineTest, HostErrorsArePrintsToo) {
  engine.instantiate("Nope");
  const std::vector<Print> prints = engine.prints_containing("Cannot get class");
  ASSERT_EQ(prints.size(), 1u);
  EXPECT_EQ(prints[0].function, "instantiate");
  EXPECT_EQ(prints[0].file, "core/object/class_db.cpp");
  // The function and file are fixed, but the line is only required to be positive.
  EXPECT_GT(prints[0].line, 0);
}

}  // namespace
