// Enums are registered at SCENE as integer constants of their owner class, tagged with the
// enum's name, in value order; an enum whose class is not registered yet is left out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/entry.h"
#include "qjhost/host.h"

namespace {

TEST(EnumRegistration, TraceKindLivesOnJobTrace) {
  qjhost::Engine engine;
  ASSERT_TRUE(engine.load_entry(&quelt_jobs_library_init));
  engine.initialize(qjhost::InitMode::Game);
  ASSERT_TRUE(engine.class_exists("JobTrace"));
  EXPECT_EQ(engine.class_enum_constants("JobTrace", "Kind"),
            (std::vector<std::string>{"WORK", "WAIT", "PROFILER"}));
  EXPECT_EQ(engine.class_integer_constant("JobTrace", "PROFILER"), 2);
  EXPECT_EQ(engine.class_constant_enum("JobTrace", "WAIT"), "Kind");
  const qjhost::Value bitfield = engine.call_ok(engine.singleton("ClassDB"), "is_class_enum_bitfield",
                                                {qjhost::Value("JobTrace"), qjhost::Value("Kind")});
  EXPECT_FALSE(bitfield.as_bool());
  EXPECT_TRUE(engine.prints().empty()) << engine.prints().front().text();
}

TEST(EnumRegistration, EnumsOfClassesNotRegisteredAreLeftOut) {
  qjhost::Engine engine;
  ASSERT_TRUE(engine.load_entry(&quelt_jobs_library_init));
  engine.initialize(qjhost::InitMode::Game);
  // Classes that do not exist (yet) get no constants and no errors.
  for (const char *owner : {"Job", "JobQueue"}) {
    if (engine.class_exists(owner)) continue;
    EXPECT_FALSE(engine.class_integer_constant(owner, "WAITING").has_value());
  }
  EXPECT_TRUE(engine.prints().empty());
}

}  // namespace
