// JobTrace and JobTraceSink as scripts and the editor see them: the singleton, the methods with
// their flags, arguments and defaults, the two script-only properties, the enum, the documentation.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "trace_fixture.h"

namespace qj::trace_test {
namespace {

// "name(arg, arg = default) flags N", for each method of a class's own list.
std::vector<std::string> methods_of(qjhost::Engine &engine, std::string_view cls) {
  // Each method is flattened to one string, in the order the engine lists them, so a single vector
  // comparison catches a renamed, reordered, added or missing method, argument or default.
  std::vector<std::string> out;
  const Value list = engine.class_method_list(cls);
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Value method = list.at(i);
    const Value args = method.get("args");
    const Value defaults = method.get("default_args");
    std::string text = method.get("name").as_string() + "(";
    // Defaults belong to the last arguments, so the two lists are lined up from the right. For
    // begin, 4 arguments and 2 defaults give 2: argument 2 (kind) takes default 0 and argument 3
    // (correlation) takes default 1. Without defaults this equals the argument count and no
    // argument gets an equals sign. The subtraction is unsigned, so it relies on there being no
    // more defaults than arguments.
    const std::size_t first_default = args.size() - defaults.size();
    for (std::size_t a = 0; a < args.size(); ++a) {
      if (a > 0) text += ", ";
      text += args.at(a).get("name").as_string();
      if (a >= first_default) text += " = " + defaults.at(a - first_default).to_string();
    }
    // The flags are a bit mask printed as a plain number: NORMAL is 1 and CONST adds 4, so a const
    // method shows 5.
    text += ") flags " + std::to_string(method.get("flags").as_int());
    out.push_back(text);
  }
  return out;
}

// "name: type T class C usage U", for each property of a class's own list.
std::vector<std::string> properties_of(qjhost::Engine &engine, std::string_view cls) {
  std::vector<std::string> out;
  const Value list = engine.class_property_list(cls);
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Value p = list.at(i);
    // The type is printed as its number, and an empty class name leaves two spaces before "usage",
    // which the expected strings have to reproduce.
    out.push_back(p.get("name").as_string() + ": type " + std::to_string(p.get("type").as_int()) + " class " +
                  p.get("class_name").as_string() + " usage " + std::to_string(p.get("usage").as_int()));
  }
  return out;
}

TEST(JobTraceClass, TheSingletonAndTheScriptApi) {
  TraceHost host;
  qjhost::Engine &e = host.engine();
  ASSERT_TRUE(e.has_singleton("JobTrace"));
  EXPECT_EQ(e.call_ok(host.trace(), "get_class").as_string(), "JobTrace");
  EXPECT_EQ(e.parent_class("JobTrace"), "Object");
  EXPECT_EQ(e.parent_class("JobTraceSink"), "RefCounted");

  // Const methods share the object (flags NORMAL | CONST), the two setters take it (NORMAL).
  EXPECT_EQ(methods_of(e, "JobTrace"), (std::vector<std::string>{
                                           "is_enabled() flags 5",
                                           "set_enabled(enabled) flags 1",
                                           "get_sink() flags 5",
                                           "set_sink(sink) flags 1",
                                           "begin(owner, operation, kind = 0, correlation = 0) flags 5",
                                           "end(token) flags 5",
                                           "register_owner(owner, label) flags 5",
                                           "register_thread(label) flags 5",
                                       }));
  // Scripts read and write both by name; the inspector neither shows nor stores them.
  const std::string bool_type = std::to_string(QGD_TYPE_BOOL), object_type = std::to_string(QGD_TYPE_OBJECT);
  EXPECT_EQ(properties_of(e, "JobTrace"), (std::vector<std::string>{
                                              "enabled: type " + bool_type + " class  usage 0",
                                              "sink: type " + object_type + " class Object usage 0",
                                          }));
  EXPECT_EQ(e.class_enum_constants("JobTrace", "Kind"),
            (std::vector<std::string>{"WORK", "WAIT", "PROFILER"}));
  // The sink class declares no methods or properties of its own; what a sink answers to comes from
  // the script attached to it.
  EXPECT_TRUE(methods_of(e, "JobTraceSink").empty());
  EXPECT_TRUE(properties_of(e, "JobTraceSink").empty());
  EXPECT_EQ(e.class_signal_list("JobTrace").size(), 0u);

  const Value trace = host.trace();
  // The switch starts off. The write goes through the property and is read back both as the
  // property and through is_enabled, which shows that the two reach the same state.
  EXPECT_FALSE(e.get(trace, "enabled").as_bool());
  EXPECT_TRUE(e.set(trace, "enabled", Value(true)));
  EXPECT_TRUE(e.get(trace, "enabled").as_bool());
  EXPECT_TRUE(e.call_ok(trace, "is_enabled").as_bool());
  // A null object reads as id 0, and no sink has been set yet.
  EXPECT_EQ(e.get(trace, "sink").object_id(), 0u);

  // Scripts may make either class; a JobTrace of their own is an Object they free.
  const Value sink = e.instantiate("JobTraceSink");
  // The sink is RefCounted, so it goes with its last reference and, unlike the JobTrace made next,
  // needs no explicit free.
  EXPECT_EQ(sink.type(), QGD_TYPE_OBJECT);
  const Value other = e.instantiate("JobTrace");
  ASSERT_EQ(other.type(), QGD_TYPE_OBJECT);
  EXPECT_NE(other.object_id(), trace.object_id());
  e.free(other);
  EXPECT_TRUE(e.prints().empty());
}

TEST(JobTraceClass, TheReferenceStatesTheRules) {
  TraceHost host(Load::Extension, qjhost::InitMode::Editor);
  const std::vector<std::string> docs = host.engine().docs();
  auto doc_of = [&](std::string_view cls) {
    // The closing quote keeps JobTrace from also matching JobTraceSink, and the tag is left open
    // so that further attributes may follow the name.
    const std::string tag = "<class name=\"" + std::string(cls) + "\"";
    auto it =
        std::find_if(docs.begin(), docs.end(), [&](const std::string &d) { return d.find(tag) != d.npos; });
    // A class without documentation yields an empty string, so each rule below fails with its own
    // text instead of the end iterator being dereferenced.
    return it != docs.end() ? *it : std::string();
  };
  const std::string trace = doc_of("JobTrace");
  for (const char *rule : {
           "before the first job is created",
           "Keep the sink installed until every worker has shut down: executors call it from their own "
           "threads.",
           "Owner and thread names are registered whenever a sink is installed, even while this is false.",
       }) {
    EXPECT_NE(trace.find(rule), std::string::npos) << rule;
  }
  const std::string sink = doc_of("JobTraceSink");
  // The search runs over the raw XML text, so the arrow is expected in its escaped form, and the
  // line break and tab must match exactly.
  for (const char *rule : {
           "A sink must be thread-safe, must never change job state, and must store "
           "[code]owner.get_instance_id()[/code] rather than the owner itself.",
           "class_name SpanRecorder",
           "func begin(owner: Object, operation: StringName, kind: int, correlation: int) -&gt; "
           "int:\n\treturn 1",
       }) {
    EXPECT_NE(sink.find(rule), std::string::npos) << rule;
  }
}

}  // namespace
}  // namespace qj::trace_test
