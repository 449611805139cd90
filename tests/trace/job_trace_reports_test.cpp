// What a script sink receives through JobTrace: the switch gates spans only, kinds and defaults,
// the tokens a sink hands out, and owners that may not be null.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "trace_fixture.h"

namespace qj::trace_test {
namespace {

using Calls = std::vector<std::string>;

// A host with a recording sink installed through the singleton and an owner object to report on.
struct Installed {
  TraceHost host;
  qjhost::Engine &e = host.engine();
  Value trace = host.trace();
  RecordingSink sink{e};
  Value owner = e.instantiate("RefCounted");
  std::string op = "&op";

  Installed() { e.set(trace, "sink", sink.object); }
  std::string began(std::int64_t kind, std::int64_t correlation) const {
    return "begin(" + ref(owner) + ", " + op + ", " + std::to_string(kind) + ", " +
           std::to_string(correlation) + ")";
  }
};

TEST(JobTraceReports, TheSwitchGatesSpansButNotNamesOrEnds) {
  Installed t;
  // Off: no span opens, yet names and the end of an earlier span still reach the sink.
  EXPECT_EQ(t.e.call_ok(t.trace, "begin", {t.owner, Value::string_name("op")}).as_int(), 0);
  t.e.call_ok(t.trace, "register_owner", {t.owner, Value::string_name("queue 1")});
  t.e.call_ok(t.trace, "register_thread", {Value("main")});  // a String becomes a StringName
  t.e.call_ok(t.trace, "end", {Value(std::int64_t{7})});
  EXPECT_EQ(t.sink.calls(),
            (Calls{"register_owner(" + ref(t.owner) + ", &queue 1)", "register_thread(&main)", "end(7)"}));

  // On: the span opens with the sink's token.
  t.sink.clear();
  t.e.set(t.trace, "enabled", Value(true));
  EXPECT_EQ(t.e.call_ok(t.trace, "begin", {t.owner, Value("op")}).as_int(), 1);
  EXPECT_EQ(t.sink.calls(), (Calls{t.began(0, 0)}));

  // On without a sink: no token, so the caller's end does nothing either.
  t.e.set(t.trace, "sink", Value());
  t.sink.clear();
  const std::int64_t token = t.e.call_ok(t.trace, "begin", {t.owner, Value("op")}).as_int();
  EXPECT_EQ(token, 0);
  t.e.call_ok(t.trace, "end", {Value(token)});
  t.e.call_ok(t.trace, "register_thread", {Value("main")});
  EXPECT_TRUE(t.sink.calls().empty());
  EXPECT_TRUE(t.e.prints().empty());
}

TEST(JobTraceReports, KindsOutsideTheEnumAreWorkAndCorrelationsPassUnchanged) {
  Installed t;
  t.e.set(t.trace, "enabled", Value(true));
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  struct Row {
    std::vector<Value> extra;  // the arguments after owner and operation
    std::int64_t kind;         // as the sink receives it
    std::int64_t correlation;
  };
  const Row rows[] = {
      {{}, 0, 0},                                  // defaults: WORK, 0
      {{Value(1)}, 1, 0},                          // WAIT
      {{Value(2), Value(9)}, 2, 9},                // PROFILER
      {{Value(3)}, 0, 0},                          // past the last kind
      {{Value(-1)}, 0, 0},                         // negative
      {{Value(257)}, 0, 0},                        // would be WAIT if cut to a byte
      {{Value(std::int64_t{1} << 32 | 2)}, 0, 0},  // would be PROFILER if cut to 32 bits
      {{Value(kMin), Value(kMin)}, 0, kMin},       // the most negative int, both ways
      {{Value(1), Value(std::int64_t{-12345})}, 1, -12345},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(t.began(row.kind, row.correlation));
    t.sink.clear();
    std::vector<Value> args{t.owner, Value::string_name("op")};
    args.insert(args.end(), row.extra.begin(), row.extra.end());
    EXPECT_EQ(t.e.call_ok(t.trace, "begin", args).as_int(), 1);
    EXPECT_EQ(t.sink.calls(), (Calls{t.began(row.kind, row.correlation)}));
  }
}

TEST(JobTraceReports, OnlyAnIntFromTheSinkIsATokenAndOnlyANonZeroOneIsEnded) {
  Installed t;
  t.e.set(t.trace, "enabled", Value(true));
  struct Row {
    const char *what;
    Value result;  // what the sink's "begin" returns
    std::int64_t token;
  };
  const Row rows[] = {
      {"a positive int", Value(std::int64_t{7}), 7},
      {"a negative int, passed back unchanged", Value(std::int64_t{-5}), -5},
      {"a large int", Value(std::int64_t{1} << 62), std::int64_t{1} << 62},
      {"zero", Value(std::int64_t{0}), 0},
      {"a float", Value(7.0), 0},
      {"nothing", Value(), 0},
      {"a bool", Value(true), 0},
      {"text", Value("7"), 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    t.sink.set_begin_result(row.result);
    t.sink.clear();
    const std::int64_t token = t.e.call_ok(t.trace, "begin", {t.owner, Value("op")}).as_int();
    EXPECT_EQ(token, row.token);
    t.e.call_ok(t.trace, "end", {Value(token)});
    Calls expected{t.began(0, 0)};
    if (row.token != 0) expected.push_back("end(" + std::to_string(row.token) + ")");
    EXPECT_EQ(t.sink.calls(), expected);
  }
}

TEST(JobTraceReports, ANullOwnerIsRefusedBeforeAnythingIsReported) {
  Installed t;
  t.e.set(t.trace, "enabled", Value(true));
  t.e.clear_prints();
  EXPECT_FALSE(t.e.call(t.trace, "begin", {Value(), Value("op")}).ok());
  EXPECT_FALSE(t.e.call(t.trace, "register_owner", {Value(), Value("name")}).ok());
  // A typed script call converts first and must be refused all the same.
  t.e.ptrcall(t.trace, "begin", {Value(), Value::string_name("op"), Value(0), Value(0)});
  t.e.ptrcall(t.trace, "register_owner", {Value(), Value::string_name("name")});
  EXPECT_EQ(t.host.count_prints("argument 'owner' must not be null"), 4u);
  EXPECT_TRUE(t.sink.calls().empty());
}

}  // namespace
}  // namespace qj::trace_test
