// Installing and removing sinks through JobTrace objects: what keeps a sink alive, what each
// object's sink field reports, SCENE deinitialization, and changes refused from inside a sink.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "trace_fixture.h"

namespace qj::trace_test {
namespace {

using Calls = std::vector<std::string>;

std::int64_t references(qjhost::Engine &e, const Value &object) {
  return e.call_ok(object, "get_reference_count").as_int();
}

// Installs the sink through the property and drops the test's reference, as a script that
// assigns a new sink and keeps none of its own; returns the sink's id.
qjhost::ObjectId install_held_only_by_property(qjhost::Engine &e, const Value &trace, RecordingSink &sink) {
  e.set(trace, "sink", sink.object);
  sink.object = Value();
  return sink.id();
}

TEST(JobTraceSinks, ASinkHeldOnlyByThePropertyLivesWhileInstalledAndGoesWhenCleared) {
  TraceHost host;
  qjhost::Engine &e = host.engine();
  const Value trace = host.trace();
  RecordingSink sink(e);
  const qjhost::ObjectId id = install_held_only_by_property(e, trace, sink);
  ASSERT_FALSE(e.object_by_id(id).is_nil());
  EXPECT_EQ(e.get(trace, "sink").object_id(), id);
  e.call_ok(trace, "register_thread", {Value("main")});
  EXPECT_EQ(sink.calls(), (Calls{"register_thread(&main)"}));

  e.set(trace, "sink", Value());  // uninstalled, then let go: nothing else holds it
  EXPECT_TRUE(e.object_by_id(id).is_nil());
  EXPECT_EQ(e.get(trace, "sink").object_id(), 0u);
  e.call_ok(trace, "register_thread", {Value("main")});
  EXPECT_EQ(sink.calls().size(), 1u);
  // Clearing again, with nothing installed, does nothing.
  e.set(trace, "sink", Value());
  EXPECT_TRUE(e.prints().empty());
}

// A typed script call reaches get_sink through its pointer call with an Object Variant as the
// return slot, which only refreshes the id and takes no reference of its own: the sink has to
// come back as the reference it is, or each read would release one the field still counts on.
TEST(JobTraceSinks, ASinkHeldOnlyByThePropertySurvivesAThousandTypedReads) {
  TraceHost host;
  qjhost::Engine &e = host.engine();
  const Value trace = host.trace();
  RecordingSink sink(e);
  const qjhost::ObjectId id = install_held_only_by_property(e, trace, sink);
  const std::int64_t held = references(e, e.object_by_id(id));
  for (int i = 0; i < 1000; ++i) {
    const Value read = e.validated_call(trace, "get_sink").value;
    ASSERT_EQ(read.object_id(), id) << "read " << i;
    ASSERT_TRUE(read.object_alive()) << "read " << i;
  }
  EXPECT_EQ(e.ptrcall(trace, "get_sink").value.object_id(), id) << "the C++ caller's path too";
  ASSERT_FALSE(e.object_by_id(id).is_nil());
  EXPECT_EQ(references(e, e.object_by_id(id)), held);
  e.call_ok(trace, "register_thread", {Value("main")});
  EXPECT_EQ(sink.calls(), (Calls{"register_thread(&main)"}));
  e.set(trace, "sink", Value());
  EXPECT_TRUE(e.object_by_id(id).is_nil()) << "and the field's reference is still the last one";
  EXPECT_TRUE(e.prints().empty());
}

TEST(JobTraceSinks, SettingTheSameSinkTwiceInstallsAndReferencesItOnce) {
  TraceHost host;
  qjhost::Engine &e = host.engine();
  const Value trace = host.trace();
  RecordingSink sink(e);
  e.set(trace, "sink", sink.object);
  const std::int64_t once = references(e, sink.object);
  e.set(trace, "sink", sink.object);
  EXPECT_EQ(references(e, sink.object), once);
  e.call_ok(trace, "register_thread", {Value("main")});
  EXPECT_EQ(sink.calls(), (Calls{"register_thread(&main)"}));

  // No reference is left behind: cleared, the sink goes with the script's last reference.
  const qjhost::ObjectId id = sink.id();
  sink.object = Value();
  e.set(trace, "sink", Value());
  EXPECT_TRUE(e.object_by_id(id).is_nil());
}

TEST(JobTraceSinks, AFreedObjectSinkIsSkippedSilentlyAndAFreedObjectIsRefused) {
  TraceHost host;
  qjhost::Engine &e = host.engine();
  const Value trace = host.trace();
  const Value owner = e.instantiate("RefCounted");
  e.set(trace, "enabled", Value(true));

  // Any object may be the sink: a plain Object, which nothing can hold.
  RecordingSink object_sink(e, "Object");
  e.set(trace, "sink", object_sink.object);
  EXPECT_EQ(e.call_ok(trace, "begin", {owner, Value("op")}).as_int(), 1);
  e.free(object_sink.object);
  EXPECT_EQ(e.call_ok(trace, "begin", {owner, Value("op")}).as_int(), 0);
  e.call_ok(trace, "end", {Value(std::int64_t{4})});
  e.call_ok(trace, "register_owner", {owner, Value("gone")});
  e.call_ok(trace, "register_thread", {Value("gone")});
  EXPECT_EQ(object_sink.calls().size(), 1u);
  EXPECT_EQ(e.get(trace, "sink").object_id(), 0u);  // the field reads as null once its object is gone
  EXPECT_TRUE(e.prints().empty());

  // A freed object arrives as null, as the engine passes it: it removes the sink, as null does.
  RecordingSink live(e);
  e.set(trace, "sink", live.object);
  EXPECT_TRUE(e.call(trace, "set_sink", {object_sink.object}).ok());
  EXPECT_EQ(e.get(trace, "sink").object_id(), 0u);
  e.call_ok(trace, "register_thread", {Value("main")});
  EXPECT_TRUE(live.calls().empty());
  EXPECT_TRUE(e.prints().empty());
}

TEST(JobTraceSinks, AScriptMadeJobTraceSharesTheSwitchAndTheSinkButKeepsItsOwnField) {
  TraceHost host;
  qjhost::Engine &e = host.engine();
  const Value trace = host.trace();
  const Value owner = e.instantiate("RefCounted");
  RecordingSink first(e);
  RecordingSink second(e);
  e.set(trace, "sink", first.object);

  const Value other = e.instantiate("JobTrace");
  e.set(other, "enabled", Value(true));
  EXPECT_TRUE(e.get(trace, "enabled").as_bool());
  e.set(other, "sink", second.object);
  EXPECT_EQ(e.get(trace, "sink").object_id(), first.id());
  EXPECT_EQ(e.get(other, "sink").object_id(), second.id());
  // The sink installed for everybody is the last one set, whichever object reports.
  EXPECT_EQ(e.call_ok(trace, "begin", {owner, Value("op")}).as_int(), 1);
  EXPECT_TRUE(first.calls().empty());
  EXPECT_EQ(second.calls().size(), 1u);

  // The other object goes; the sink it installed stays installed, and alive, until it is removed.
  const qjhost::ObjectId second_id = second.id();
  second.object = Value();
  e.free(other);
  ASSERT_FALSE(e.object_by_id(second_id).is_nil());
  e.call_ok(trace, "register_thread", {Value("main")});
  EXPECT_EQ(second.calls().size(), 2u);

  e.set(trace, "sink", Value());
  EXPECT_TRUE(e.object_by_id(second_id).is_nil());
  EXPECT_EQ(references(e, first.object), 1);  // the singleton let go of its own field too
}

TEST(JobTraceSinks, SceneDeinitializationClearsTheSinkWhileTheSingletonStillHoldsIt) {
  TraceHost host;
  qjhost::Engine &e = host.engine();
  Value trace = host.trace();
  RecordingSink sink(e);
  const qjhost::ObjectId id = sink.id();
  e.set(trace, "sink", sink.object);
  sink.object = Value();

  // The singleton's last moment: what it still holds, and whether its hooks still reach a sink.
  qjhost::ObjectId held_at_the_end = 0;
  bool predeleted = false;
  auto watcher = std::make_shared<qjhost::Script>();
  watcher->methods["_notification"] = [&](const qjhost::Call &call) {
    if (call.args[0].as_int() != QGD_NOTIFICATION_PREDELETE) return Value();
    predeleted = true;
    held_at_the_end = e.get(call.self, "sink").object_id();
    e.call(call.self, "register_thread", {Value("late")});
    return Value();
  };
  e.attach_script(trace, watcher);
  trace = Value();

  e.deinitialize();
  ASSERT_TRUE(predeleted);
  EXPECT_EQ(held_at_the_end, id);
  EXPECT_TRUE(sink.calls().empty());
  EXPECT_TRUE(e.object_by_id(id).is_nil());  // freed with the singleton, which held the last reference
  EXPECT_FALSE(e.has_singleton("JobTrace"));
}

TEST(JobTraceSinks, ChangesFromInsideASinkReachedThroughTheSameObjectAreRefused) {
  TraceHost host;
  qjhost::Engine &e = host.engine();
  const Value trace = host.trace();
  const Value other = e.instantiate("JobTrace");
  RecordingSink sink(e);
  std::vector<bool> enabled_seen;
  sink.set_inside([&](std::string_view method, const qjhost::Call &call) {
    if (method != "register_thread" || call.args[0].as_string() != "reenter") return;
    e.call(trace, "set_enabled", {Value(true)});  // refused: this thread is inside trace's call
    enabled_seen.push_back(e.call_ok(trace, "is_enabled").as_bool());
    e.call(trace, "set_sink", {Value()});         // refused likewise
    e.call(other, "set_enabled", {Value(true)});  // another object: allowed
    enabled_seen.push_back(e.call_ok(trace, "is_enabled").as_bool());
  });
  e.set(trace, "sink", sink.object);
  e.clear_prints();

  e.call_ok(trace, "register_thread", {Value("reenter")});
  EXPECT_EQ(enabled_seen, (std::vector<bool>{false, true}));
  EXPECT_EQ(host.count_prints(
                "JobTrace.set_enabled: refused, this thread is already inside a call on this object."),
            1u);
  EXPECT_EQ(
      host.count_prints("JobTrace.set_sink: refused, this thread is already inside a call on this object."),
      1u);
  EXPECT_EQ(e.prints().size(), 2u);
  EXPECT_EQ(e.get(trace, "sink").object_id(), sink.id());
  e.call_ok(trace, "register_thread", {Value("after")});
  EXPECT_EQ(sink.calls(), (Calls{"register_thread(&reenter)", "register_thread(&after)"}));
  e.free(other);
}

}  // namespace
}  // namespace qj::trace_test
