// Floats passed where an int or an enum is declared: each takes the path of its integer
// neighbour (a huge float the largest or smallest integer, NaN 0). Before, the conversion was a
// plain cast, undefined out of range (UndefinedBehaviorSanitizer: float-cast-overflow) and the
// lowest integer on x86, so Job.workgroups(1e308, 1) gave 1 instead of 2147483647.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "queue/queue_fixture.h"

namespace qj::queue_test {
namespace {

constexpr double kHuge = 1e308;
constexpr std::int64_t kTop = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kBottom = std::numeric_limits<std::int64_t>::min();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST_F(QueueTest, FloatsOutOfTheIntRangeTakeThePathOfTheirIntegerNeighbour) {
  struct Case {
    Value given;
    std::int64_t neighbour;
  };
  const std::vector<Case> cases{{Value(kHuge), kTop},
                                {Value(-kHuge), kBottom},
                                {Value(kNaN), 0},
                                {Value(9.3e18), kTop},
                                {Value(-2.5), -2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.given.to_string());
    // A static method with two int parameters.
    EXPECT_EQ(engine.call_static("Job", "workgroups", {c.given, Value(1)}).as_int(),
              engine.call_static("Job", "workgroups", {Value(c.neighbour), Value(1)}).as_int());
    EXPECT_EQ(engine.call_static("Job", "workgroups", {Value(64), c.given}).as_int(),
              engine.call_static("Job", "workgroups", {Value(64), Value(c.neighbour)}).as_int());
    // An int property.
    const Value stats = engine.instantiate("JobLaneStats");
    engine.set(stats, "owned_rids", c.given);
    EXPECT_EQ(engine.get(stats, "owned_rids").as_int(), c.neighbour);
    // The batch size of a queue shows in its id.
    const Value with_float =
        engine.call_static("JobQueue", "create_with_driver", {Value(1), Value(kManual), c.given, Value(0)});
    const Value with_int = engine.call_static("JobQueue", "create_with_driver",
                                              {Value(1), Value(kManual), Value(c.neighbour), Value(0)});
    EXPECT_EQ(engine.get(with_float, "id").as_string(), engine.get(with_int, "id").as_string());
    // Enum parameters: refused as their neighbour is, or taken as it is.
    engine.clear_prints();
    const Value job = make_job("job");
    engine.set(job, "process", c.given);
    const std::int64_t process_from_float = engine.get(job, "process").as_int();
    const std::size_t refusals = engine.prints().size();
    engine.clear_prints();
    const Value other = make_job("other");
    engine.set(other, "process", Value(c.neighbour));
    EXPECT_EQ(process_from_float, engine.get(other, "process").as_int());
    EXPECT_EQ(refusals, engine.prints().size());
    const auto priority_name = [&](const Value &priority) {
      const qjhost::CallResult r =
          engine.call(engine.singleton("ClassDB"), "class_call_static",
                      {Value("JobQueue"), Value::string_name("priority_name"), priority});
      return std::to_string(r.error.error) + " " + r.value.as_string();
    };
    EXPECT_EQ(priority_name(c.given), priority_name(Value(c.neighbour)));
    engine.clear_prints();
  }
  EXPECT_EQ(engine.call_static("Job", "workgroups", {Value(kHuge), Value(1)}).as_int(), 2147483647);
}

}  // namespace
}  // namespace qj::queue_test
