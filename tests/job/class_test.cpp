// Job as ClassDB shows it, the defaults of Job.new(), the workgroups rule, refused enum
// setters and the identity of the results dictionary.
#include <limits>

#include "job/job_fixture.h"

namespace qj::job_test {
namespace {

// These masks are compared for equality, so a missing or an extra flag bit fails. Const, static
// and virtual methods carry the normal bit as well.
constexpr std::int64_t kNormal = QGD_METHOD_FLAG_NORMAL;
constexpr std::int64_t kConst = QGD_METHOD_FLAG_NORMAL | QGD_METHOD_FLAG_CONST;
constexpr std::int64_t kStatic = QGD_METHOD_FLAG_NORMAL | QGD_METHOD_FLAG_STATIC;
constexpr std::int64_t kVirtual = QGD_METHOD_FLAG_NORMAL | QGD_METHOD_FLAG_VIRTUAL;

// The expected listing of one method: its exact flag mask and its argument names in order.
// Argument types are not part of the row.
struct MethodRow {
  std::string name;
  std::int64_t flags;
  std::vector<std::string> args;
};

// Works on any listing entry that has an "args" array of dictionaries, so the signals below use it
// too. An entry without arguments gives an empty vector.
std::vector<std::string> arg_names(const Value &method) {
  std::vector<std::string> out;
  const Value args = method.get("args");
  for (std::size_t i = 0; i < args.size(); ++i) out.push_back(args.at(i).get("name").as_string());
  return out;
}

// Compares by position, so moving a binding fails the test as surely as renaming one. A method
// added to Job needs a row here at the same place.
TEST_F(JobTest, ClassDbShowsTheMethodsHooksAndSignalsInOrder) {
  ASSERT_TRUE(engine.class_exists("Job"));
  EXPECT_EQ(engine.parent_class("Job"), "RefCounted");
  const std::vector<MethodRow> methods = {
      {"create", kStatic, {"id"}},
      {"from_workload", kStatic, {"id", "callable"}},
      {"workgroups", kStatic, {"total", "local_size"}},
      {"set_id", kNormal, {"id"}},
      {"get_status", kConst, {}},
      {"get_results", kConst, {}},
      {"set_results", kNormal, {"results"}},
      {"get_failure", kConst, {}},
      {"get_preferred_lane", kConst, {}},
      {"set_preferred_lane", kConst, {"lane"}},
      {"is_setup", kConst, {}},
      {"get_render_lane", kConst, {}},
      {"get_rd", kConst, {}},
      {"is_submittable", kConst, {}},
      {"_provide_storage_buffer", kConst, {"buffer"}},
      {"_provide_uniform_buffer", kConst, {"buffer"}},
      {"_provide_uniform_image_2d", kConst, {"img", "format"}},
      {"_provide_uniform_texture_2d", kConst, {"img", "format"}},
      {"_provide_uniform_texture_3d", kConst, {"img"}},
      {"_read_buffer", kConst, {"uniform"}},
      {"_read_image", kConst, {"uniform", "width", "height", "format"}},
      {"sync", kConst, {}},
      {"discard", kNormal, {}},
      {"complete", kNormal, {}},
      {"get_id", kConst, {}},
      {"get_workload", kConst, {}},
      {"set_workload", kNormal, {"workload"}},
      {"get_process", kConst, {}},
      {"set_process", kNormal, {"process"}},
      {"get_kind", kConst, {}},
      {"set_kind", kNormal, {"kind"}},
      {"get_context", kConst, {}},
      {"set_context", kNormal, {"context"}},
      {"get_fallback", kConst, {}},
      {"set_fallback", kNormal, {"fallback"}},
      {"get_group_size", kConst, {}},
      {"set_group_size", kNormal, {"group_size"}},
  };
  // Hooks have their own table because they are recognised by the virtual flag; their order among
  // themselves is checked as well.
  const std::vector<MethodRow> hooks = {
      {"_process_thread", kVirtual, {}},
      {"_completed", kVirtual, {}},
      {"_should_deliver", kVirtual, {}},
      {"_discarded", kVirtual, {}},
      {"_teardown", kVirtual, {}},
      {"_render", kVirtual, {}},
      {"_lane_changed", kVirtual, {"previous"}},
      {"_provide_uniforms", kVirtual, {}},
      {"_provide_shader", kVirtual, {}},
      {"_compute", kVirtual, {}},
  };
  std::vector<MethodRow> seen_methods, seen_hooks;
  const Value list = engine.class_method_list("Job");
  // One listing is split in two by the virtual bit. Relative order survives within each half, but
  // how hooks and methods interleave is not tested.
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Value m = list.at(i);
    MethodRow row{m.get("name").as_string(), m.get("flags").as_int(), arg_names(m)};
    // The one default is the last argument of _read_image, which lets a script leave out the
    // format.
    EXPECT_EQ(m.get("default_args").size(), row.name == "_read_image" ? 1u : 0u) << row.name;
    ((row.flags & QGD_METHOD_FLAG_VIRTUAL) ? seen_hooks : seen_methods).push_back(row);
  }
  // Must stop the test on a mismatch: the loop indexes seen_methods by the expected size and would
  // read past the end of a shorter list.
  ASSERT_EQ(seen_methods.size(), methods.size());
  for (std::size_t i = 0; i < methods.size(); ++i) {
    EXPECT_EQ(seen_methods[i].name, methods[i].name) << "position " << i;
    EXPECT_EQ(seen_methods[i].flags, methods[i].flags) << methods[i].name;
    EXPECT_EQ(seen_methods[i].args, methods[i].args) << methods[i].name;
  }
  // The same guard for the hooks, whose loop also runs to the expected size.
  ASSERT_EQ(seen_hooks.size(), hooks.size());
  for (std::size_t i = 0; i < hooks.size(); ++i) {
    EXPECT_EQ(seen_hooks[i].name, hooks[i].name) << "position " << i;
    EXPECT_EQ(seen_hooks[i].flags, hooks[i].flags) << hooks[i].name;
    EXPECT_EQ(seen_hooks[i].args, hooks[i].args) << hooks[i].name;
  }

  const Value signals = engine.class_signal_list("Job");
  // Fatal on a mismatch, since the two fixed positions below are read without another check.
  ASSERT_EQ(signals.size(), 2u);
  EXPECT_EQ(signals.at(0).get("name").as_string(), "completed");
  EXPECT_EQ(arg_names(signals.at(0)), std::vector<std::string>{"results"});
  EXPECT_EQ(signals.at(0).get("args").at(0).get("type").as_int(), QGD_TYPE_DICTIONARY);
  EXPECT_EQ(signals.at(1).get("name").as_string(), "discarded");
  EXPECT_EQ(signals.at(1).get("args").size(), 0u);

  // Proves just that the enums exist and have members; the hint strings in the property test pin
  // their names and numbers.
  for (const char *e : {"Status", "Process", "Kind", "Fallback", "Failure"})
    EXPECT_FALSE(engine.class_enum_constants("Job", e).empty()) << "Job." << e;
  // The value that the failure property must show once the results hold an "error" key, as the
  // last test in this suite checks.
  EXPECT_EQ(engine.class_integer_constant("Job", "REPORTED"), 8);
}

// The expected listing of one property. For an enum, class_name is the qualified enum, such as
// "Job.Status", while type stays int; for an object it is the class a script may expect.
struct PropertyRow {
  std::string name;
  std::int64_t type;
  std::string class_name;
  std::int64_t hint;
  std::string hint_string;
};

// Positions count here too. The hint strings spell out name and number, so renumbering a member,
// say Completed from 4 to 5, fails even if the order is kept.
TEST_F(JobTest, ClassDbShowsThePropertiesWithTypesClassesAndHints) {
  constexpr std::int64_t kEnum = QGD_HINT_ENUM;
  const std::vector<PropertyRow> rows = {
      {"id", QGD_TYPE_STRING_NAME, "", 0, ""},
      {"workload", QGD_TYPE_CALLABLE, "", 0, ""},
      {"status", QGD_TYPE_INT, "Job.Status", kEnum, "Waiting:0,Queued:1,Posted:2,Dispatched:3,Completed:4"},
      {"process", QGD_TYPE_INT, "Job.Process", kEnum, "Oneshot:0,Continuous:1"},
      {"results", QGD_TYPE_DICTIONARY, "", 0, ""},
      {"kind", QGD_TYPE_INT, "Job.Kind", kEnum, "Cpu:0,Render:1,Compute:2"},
      {"context", QGD_TYPE_OBJECT, "JobRenderContext", 0, ""},
      {"fallback", QGD_TYPE_INT, "Job.Fallback", kEnum, "Context:0,Error:1,CpuPath:2,Refuse:3"},
      {"group_size", QGD_TYPE_VECTOR3I, "", 0, ""},
      {"setup", QGD_TYPE_BOOL, "", 0, ""},
      {"_render_lane", QGD_TYPE_OBJECT, "JobRenderLane", 0, ""},
      {"preferred_lane", QGD_TYPE_OBJECT, "JobRenderLane", 0, ""},
      {"failure", QGD_TYPE_INT, "Job.Failure", kEnum,
       "None:0,NoDevice:1,NoContext:2,ContextDisposed:3,LaneClosed:4,SetupFailed:5,DispatchFailed:6,"
       "WorkFailed:7,"
       "Reported:8"},
      {"_rd", QGD_TYPE_OBJECT, "RenderingDevice", 0, ""},
  };
  const Value list = engine.class_property_list("Job");
  // Fatal because the loop reads the list by the index of the expected rows.
  ASSERT_EQ(list.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Value p = list.at(i);
    const PropertyRow &row = rows[i];
    EXPECT_EQ(p.get("name").as_string(), row.name) << "position " << i;
    EXPECT_EQ(p.get("type").as_int(), row.type) << row.name;
    EXPECT_EQ(p.get("class_name").as_string(), row.class_name) << row.name;
    EXPECT_EQ(p.get("hint").as_int(), row.hint) << row.name;
    EXPECT_EQ(p.get("hint_string").as_string(), row.hint_string) << row.name;
    // Scripts only: nothing for the inspector or storage (an enum keeps its type marking).
    const std::int64_t usage = p.get("usage").as_int();
    // Clears the enum bit and requires the rest to be zero, so a storage or editor bit on any
    // listed property fails.
    EXPECT_EQ(usage & ~std::int64_t{QGD_USAGE_CLASS_IS_ENUM}, 0) << row.name;
    // The enum bit must be set exactly on the rows with an enum hint: a plain int or an object
    // that carries it fails as well.
    EXPECT_EQ((usage & QGD_USAGE_CLASS_IS_ENUM) != 0, row.hint == kEnum) << row.name;
  }
}

// Reads a job nobody has configured. Code that creates jobs may lean on these values, so a changed
// default has to be a deliberate change here.
TEST_F(JobTest, ANewJobHasEveryDefault) {
  const Value job = engine.instantiate("Job");
  EXPECT_EQ(prop(job, "id").as_string(), "");
  // The empty text alone would not tell a String from a StringName, hence the separate type check.
  EXPECT_EQ(prop(job, "id").type(), QGD_TYPE_STRING_NAME);
  // The default is a null Callable that still answers is_null, not a nil value.
  EXPECT_TRUE(engine.call_ok(prop(job, "workload"), "is_null").as_bool());
  EXPECT_EQ(status(job), JobStatus::WAITING);
  EXPECT_EQ(prop(job, "process").as_int(), 0);
  EXPECT_EQ(prop(job, "kind").as_int(), 0);
  EXPECT_EQ(prop(job, "fallback").as_int(), 0);
  EXPECT_EQ(prop(job, "group_size").to_string(), "(15, 15, 15)");
  EXPECT_EQ(prop(job, "results").type(), QGD_TYPE_DICTIONARY);
  EXPECT_EQ(prop(job, "results").size(), 0u);
  EXPECT_EQ(prop(job, "failure").as_int(), 0);
  EXPECT_FALSE(prop(job, "setup").as_bool());
  // An unset object property may come back as nil or as a null object; both count as absent.
  for (const char *name : {"context", "_render_lane", "preferred_lane", "_rd"})
    EXPECT_TRUE(prop(job, name).is_nil() || !prop(job, name).object_alive()) << name;
  // Submittable without an id or a workload: neither is a precondition at this point.
  EXPECT_TRUE(engine.call_ok(job, "is_submittable").as_bool());
}

TEST_F(JobTest, StaticConstructorsSetTheIdAndTheWorkload) {
  // A static method is called through a throwaway instance. The job under test is the returned
  // one, so the id must be on that.
  const Value job = engine.call_ok(engine.instantiate("Job"), "create", {Value::string_name("made")});
  EXPECT_EQ(prop(job, "id").as_string(), "made");
  EXPECT_EQ(status(job), JobStatus::WAITING);
  const Value work = engine.callable([](const Call &) { return Value::dictionary(); });
  const Value from =
      engine.call_ok(engine.instantiate("Job"), "from_workload", {Value::string_name("w"), work});
  EXPECT_EQ(prop(from, "id").as_string(), "w");
  // Compares the callable itself, so a wrapper around the script's callable would fail.
  EXPECT_TRUE(prop(from, "workload") == work);
}

// The rule is total divided by local_size, rounded up and held between 1 and 2147483647. So 128 /
// 64 gives 2, and one item more, 129 / 64, gives 3. A zero or negative argument on either side
// gives 1.
TEST_F(JobTest, WorkgroupsCoverTheItemsWithinOneToTheAxisLimit) {
  struct Case {
    std::int64_t total, local, groups;
  };
  // The extremes catch arithmetic that overflows: rounding up by adding local - 1 to the total
  // would overflow for max / max, and min / -1 has no 64-bit result.
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  const std::int64_t min = std::numeric_limits<std::int64_t>::min();
  for (const Case &c : std::vector<Case>{{100, 64, 2},
                                         {128, 64, 2},
                                         {129, 64, 3},
                                         {0, 64, 1},
                                         {-5, 2, 1},
                                         {10, 0, 1},
                                         {10, -3, 1},
                                         {max, 1, 2147483647},
                                         {max, max, 1},
                                         {min, 1, 1},
                                         {min, -1, 1},
                                         {max, min, 1}}) {
    // Calls the C++ function directly, so these rows test the arithmetic without the binding.
    EXPECT_EQ(Job::workgroups(c.total, c.local), c.groups) << c.total << " / " << c.local;
  }
  // One row again through the bound method, to show that both arguments arrive in the right order:
  // swapped, 64 / 129 would give 1.
  const Value job = engine.instantiate("Job");
  EXPECT_EQ(engine.call_ok(job, "workgroups", {Value(std::int64_t{129}), Value(std::int64_t{64})}).as_int(),
            3);
}

// A refused value must print one error and leave the property as it was.
TEST_F(JobTest, EnumSettersRefuseValuesOutsideTheirEnum) {
  struct Case {
    const char *property;
    std::int64_t value;
    const char *error;
  };
  const Value job = engine.instantiate("Job");
  // Valid values other than the default 0 go in first. Otherwise a setter that reset the property
  // to 0 on bad input would look the same as one that left it alone.
  engine.set(job, "kind", Value(1));
  engine.set(job, "process", Value(1));
  engine.set(job, "fallback", Value(2));
  // The values lie just outside the ranges: kind runs from 0 to 2, process from 0 to 1 and
  // fallback from 0 to 3. Kind is also tried below zero.
  for (const Case &c : std::vector<Case>{{"kind", 3, "invalid JobKind variant"},
                                         {"kind", -1, "invalid JobKind variant"},
                                         {"process", 2, "invalid JobProcess variant"},
                                         {"fallback", 4, "invalid JobFallback variant"}}) {
    // Without this, the errors of earlier rows would add up: the second "kind" row would count 2.
    engine.clear_prints();
    engine.set(job, c.property, Value(c.value));
    EXPECT_EQ(errors_containing(c.error).size(), 1u) << c.property << " " << c.value;
  }
  EXPECT_EQ(prop(job, "kind").as_int(), 1);
  EXPECT_EQ(prop(job, "process").as_int(), 1);
  EXPECT_EQ(prop(job, "fallback").as_int(), 2);
}

// The dictionary is shared, not copied, so a script that keeps a reference to it sees later
// changes. The failure property follows what the dictionary holds.
TEST_F(JobTest, ResultsAreTheSameDictionaryInAndOut) {
  const Value job = engine.instantiate("Job");
  Value mine = Value::dictionary();
  engine.set(job, "results", mine);
  EXPECT_TRUE(prop(job, "results").same_store(mine));
  // Writes through the handle one read returned and looks through another, which works only if
  // both reach the same store.
  prop(job, "results").set(Value("added"), Value(1));
  EXPECT_TRUE(prop(job, "results").has(Value("added")));

  engine.call_ok(job, "set_results", {[] {
                   Value d = Value::dictionary();
                   d.set(Value("error"), Value("x"));
                   return d;
                 }()});
  EXPECT_EQ(prop(job, "failure").as_int(), 8) << "REPORTED is derived from the error key";
  // Replacing the dictionary clears the failure again, so REPORTED is worked out from the current
  // results and does not stick.
  engine.set(job, "results", Value::dictionary());
  EXPECT_EQ(prop(job, "failure").as_int(), 0);
}

}  // namespace
}  // namespace qj::job_test
