// The "JobTrace" engine singleton's life beside scripts and other owners: freed by a script, or
// its name already taken when the library registers.
#include <gtest/gtest.h>

#include "trace_fixture.h"

namespace qj::trace_test {
namespace {

// JobTrace is an Object, so a script may free the singleton; the engine's singleton list would
// then point at freed memory, and SCENE deinitialization would free it again.
// Probed (tests/conformance/probes/engine_singletons.gd): the engine keeps a freed singleton listed.
TEST(JobTraceSingleton, FreedByAScriptItIsWithdrawnFromTheEngine) {
  TraceHost host;
  qjhost::Engine &e = host.engine();
  const Value trace = host.trace();
  const qjhost::ObjectId id = trace.object_id();
  e.free(trace);
  EXPECT_TRUE(e.object_by_id(id).is_nil());
  EXPECT_FALSE(e.has_singleton("JobTrace"));
  e.deinitialize();  // finds nothing left to free
  EXPECT_FALSE(e.class_exists("JobTrace"));
  EXPECT_TRUE(e.prints().empty()) << e.prints().front().text();
}

// Probed (tests/conformance/probes/engine_singletons.gd): registering a taken name prints
// "Singleton already registered: 'JobTrace'." and the first entry stays.
TEST(JobTraceSingleton, AnotherOwnersSingletonIsLeftAsItWas) {
  qjhost::Engine e;
  ASSERT_TRUE(e.load_extension(QJ_GDEXTENSION, QJ_PROJECT_DIR));
  const Value other = e.instantiate("Object");
  e.call_ok(e.singleton("Engine"), "register_singleton", {Value::string_name("JobTrace"), other});
  e.initialize();
  EXPECT_EQ(e.singleton("JobTrace").object_id(), other.object_id()) << "ours was refused";
  EXPECT_EQ(e.prints_containing("Singleton already registered: 'JobTrace'.").size(), 1u);
  e.deinitialize();
  ASSERT_TRUE(e.has_singleton("JobTrace"));
  EXPECT_EQ(e.singleton("JobTrace").object_id(), other.object_id());
  EXPECT_EQ(e.prints_containing("Attempt to remove").size(), 0u);
  EXPECT_TRUE(e.leaked_objects().size() == 1u) << "only the other owner's object, which it frees itself";
  e.call_ok(e.singleton("Engine"), "unregister_singleton", {Value::string_name("JobTrace")});
  e.free(other);
}

}  // namespace
}  // namespace qj::trace_test
