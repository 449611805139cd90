// Sinks that would report to themselves without end: a JobTrace object as the sink, and a
// script sink that reports from inside each report it gets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trace_fixture.h"

namespace qj::trace_test {
namespace {

// Before the refusal, every report after such an assignment called itself until the stack ran
// out (AddressSanitizer: stack-overflow through Trace::begin and JobTrace::begin).
TEST(SinkRecursion, AJobTraceObjectIsRefusedAsTheSinkAndTheSinkStaysAsItWas) {
  TraceHost host;
  qjhost::Engine &e = host.engine();
  const Value trace = host.trace();
  RecordingSink sink(e);
  e.set(trace, "sink", sink.object);
  const Value made = e.instantiate("JobTrace");
  for (const Value &candidate : {trace, made}) {
    SCOPED_TRACE(candidate.object_id());
    e.clear_prints();
    e.set(trace, "sink", candidate);
    EXPECT_EQ(host.count_prints("A JobTrace object cannot be the trace sink"), 1u);
    EXPECT_EQ(e.get(trace, "sink").object_id(), sink.id());
  }
  e.call_ok(trace, "set_enabled", {Value(true)});
  e.call_ok(trace, "register_thread", {Value("main")});
  e.call_ok(trace, "register_owner", {trace, Value("owner")});
  const std::int64_t token = e.call_ok(trace, "begin", {trace, Value("op"), Value(0), Value(0)}).as_int();
  e.call_ok(trace, "end", {Value(token)});
  EXPECT_EQ(sink.calls().size(), 4u) << "the sink installed before still gets every report";
  e.set(trace, "sink", Value());
  e.free(made);
}

// Each report the sink gets reports again from inside it: before the cap the thread ran out of
// stack; now the nesting stops at a fixed depth, the same on every thread.
TEST(SinkRecursion, ASinkReportingFromInsideEachReportStopsAtTheNestingCap) {
  TraceHost host;
  qjhost::Engine &e = host.engine();
  const Value trace = host.trace();
  RecordingSink sink(e);
  sink.set_inside([&e, trace](std::string_view method, const qjhost::Call &) {
    if (method == "register_thread") e.call(trace, "register_thread", {Value("again")});
    if (method == "begin") e.call(trace, "begin", {trace, Value("again"), Value(0), Value(0)});
  });
  e.set(trace, "sink", sink.object);
  e.call_ok(trace, "set_enabled", {Value(true)});
  e.call_ok(trace, "register_thread", {Value("main")});
  const std::size_t depth = sink.calls().size();
  EXPECT_GE(depth, 8u);
  EXPECT_LE(depth, 64u);
  sink.clear();
  e.call_ok(trace, "begin", {trace, Value("op"), Value(0), Value(0)});
  EXPECT_EQ(sink.calls().size(), depth) << "begin nests as deep";
  sink.clear();
  std::thread([&] { e.call(trace, "register_thread", {Value("other")}); }).join();
  EXPECT_EQ(sink.calls().size(), depth) << "and so does another thread";
  e.set(trace, "sink", Value());
}

}  // namespace
}  // namespace qj::trace_test
