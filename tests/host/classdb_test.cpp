// ClassDB: registration as the engine records it, the shapes of its query results, instantiate
// and its refusals, class tags and casts, properties through setters and getters, and pointer
// calls of extension methods.
#include <cmath>
#include <limits>

#include "fake_extension/fake_register.h"
#include "host_test_support.h"

namespace {

using host_test::FakeEngineTest;
using host_test::print_texts;
using qjhost::Value;

// Scans the array in order and returns the first dictionary whose "name" entry equals the
// argument, or nil when none does. Tests rely on that nil to assert that a method is absent.
Value find_by_name(const Value &list, std::string_view name) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list.at(i).get(Value("name")).as_string() == name) return list.at(i);
  }
  return Value();
}

TEST_F(FakeEngineTest, ExtensionClassesAreRegisteredWithTheirFlags) {
  EXPECT_TRUE(engine.class_exists("FakeCounter"));
  EXPECT_EQ(engine.parent_class("FakeCounter"), "RefCounted");
  EXPECT_EQ(engine.parent_class("FakeChild"), "FakeCounter");
  EXPECT_EQ(engine.parent_class("RefCounted"), "Object");
  const std::vector<std::string> classes = engine.registered_classes();
  EXPECT_EQ(classes.front(), "FakeCounter") << "in registration order";
  // ASSERT rather than EXPECT, because the next lines dereference the optional, which is undefined
  // when it is empty.
  ASSERT_TRUE(engine.class_flags("FakeCounter").has_value());
  EXPECT_TRUE(engine.class_flags("FakeCounter")->is_exposed);
  EXPECT_FALSE(engine.class_flags("FakeCounter")->is_runtime);
  EXPECT_TRUE(engine.class_flags("FakeAbstract")->is_abstract);
  EXPECT_FALSE(engine.class_flags("Node").has_value()) << "native classes have no extension flags";
}

TEST_F(FakeEngineTest, MethodListsHaveTheEngineShape) {
  Value list = engine.class_method_list("FakeCounter");
  // Stops the test before at(0) is read from a list that is too short.
  ASSERT_GT(list.size(), 2u);
  Value first = list.at(0);
  EXPECT_EQ(first.get(Value("name")).as_string(), "_on_count") << "declared virtuals come first";
  // Flags are bits joined with OR and compared as a whole, so an extra flag fails the test just as
  // a missing one does.
  EXPECT_EQ(first.get(Value("flags")).as_int(), QGD_METHOD_FLAG_NORMAL | QGD_METHOD_FLAG_VIRTUAL);
  std::vector<std::string> keys;
  for (const Value &k : first.keys()) keys.push_back(k.as_string());
  // Comparing whole vectors fixes the order of the keys as well as their presence. The argument
  // dictionary is checked the same way further down.
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "args", "default_args", "flags", "id", "return"}));

  Value get_count = find_by_name(list, "get_count");
  EXPECT_EQ(get_count.get(Value("flags")).as_int(), QGD_METHOD_FLAG_NORMAL | QGD_METHOD_FLAG_CONST);
  EXPECT_EQ(get_count.get(Value("return")).get(Value("type")).as_int(), QGD_TYPE_INT);
  Value add = find_by_name(list, "add");
  Value arg = add.get(Value("args")).at(0);
  EXPECT_EQ(arg.get(Value("name")).as_string(), "amount");
  EXPECT_EQ(arg.get(Value("type")).as_int(), QGD_TYPE_INT);
  std::vector<std::string> arg_keys;
  for (const Value &k : arg.keys()) arg_keys.push_back(k.as_string());
  EXPECT_EQ(arg_keys,
            (std::vector<std::string>{"name", "class_name", "type", "hint", "hint_string", "usage"}));
  // The array holds defaults only, so the one entry belongs to the one argument, "amount". The
  // pointer call test depends on the same 1 when it calls add without arguments.
  EXPECT_EQ(add.get(Value("default_args")).to_string(), "[1]");

  EXPECT_TRUE(find_by_name(engine.class_method_list("FakeChild"), "add").is_nil()) << "own methods only";
  // The second argument limits the list to the class's own methods and defaults to doing so.
  // Passing false brings in the parent's methods, which is how FakeChild shows the add that
  // FakeCounter registered.
  EXPECT_FALSE(find_by_name(engine.class_method_list("FakeChild", false), "add").is_nil());
}

TEST_F(FakeEngineTest, PropertySignalAndConstantQueries) {
  Value props = engine.class_property_list("FakeCounter");
  // Exactly one property is required before at(0) is read, so a second registered property would
  // stop the test here.
  ASSERT_EQ(props.size(), 1u);
  EXPECT_EQ(props.at(0).get(Value("name")).as_string(), "count");
  Value signal = find_by_name(engine.class_signal_list("FakeCounter"), "changed");
  EXPECT_EQ(signal.get(Value("args")).at(0).get(Value("name")).as_string(), "value");
  EXPECT_EQ(engine.class_enum_constants("FakeCounter", "Mode"),
            (std::vector<std::string>{"MODE_A", "MODE_B"}));
  EXPECT_EQ(engine.class_constant_enum("FakeCounter", "FLAG_Y"), "Flags");
  EXPECT_EQ(engine.class_integer_constant("FakeCounter", "FLAG_Y"), 2);
  // An unknown constant gives an empty optional instead of a number, so it cannot be mistaken for
  // a constant whose value is 0.
  EXPECT_FALSE(engine.class_integer_constant("FakeCounter", "NOPE").has_value());
}

// One scripted call on the singleton and its expected answer. The answer is kept as text so that
// bools, integers, strings and arrays can share one table.
struct SingletonQuery {
  const char *method;
  std::vector<Value> args;
  std::string result;
};

TEST_F(FakeEngineTest, ClassDbSingletonAnswersScripts) {
  Value classdb = engine.singleton("ClassDB");
  // The two class_has_method rows with FakeChild and "add" differ only in the third argument: true
  // leaves out inherited methods and turns the answer from true to false.
  const SingletonQuery queries[] = {
      {"class_exists", {Value("FakeNode")}, "true"},
      {"class_exists", {Value("Nope")}, "false"},
      {"get_parent_class", {Value("FakeNode")}, "Node"},
      {"class_has_method", {Value("FakeChild"), Value("add")}, "true"},
      {"class_has_method", {Value("FakeChild"), Value("add"), Value(true)}, "false"},
      {"class_has_signal", {Value("FakeCounter"), Value("changed")}, "true"},
      {"class_has_signal", {Value("Node"), Value("ready")}, "true"},
      {"class_get_enum_constants", {Value("FakeCounter"), Value("Flags")}, "[\"FLAG_X\", \"FLAG_Y\"]"},
      {"class_get_integer_constant_enum", {Value("FakeCounter"), Value("MODE_A")}, "Mode"},
      {"class_has_integer_constant", {Value("FakeCounter"), Value("MODE_B")}, "true"},
      {"class_get_integer_constant", {Value("FakeCounter"), Value("MODE_B")}, "1"},
      {"is_class_enum_bitfield", {Value("FakeCounter"), Value("Flags")}, "true"},
      {"is_class_enum_bitfield", {Value("FakeCounter"), Value("Mode")}, "false"},
  };
  for (const SingletonQuery &q : queries) {
    // A string result converts to its bare text, as in Node, while strings inside an array are
    // quoted, as in ["FLAG_X", "FLAG_Y"]. Expected results have to follow that difference.
    EXPECT_EQ(engine.call_ok(classdb, q.method, q.args).to_string(), q.result) << q.method;
  }
  Value made = engine.call_ok(classdb, "instantiate", {Value("FakeCounter")});
  EXPECT_EQ(engine.call_ok(made, "get_class").as_string(), "FakeCounter");
}

// A class that must not be created, and the complete error text that the attempt has to print.
struct RefusalCase {
  const char *cls;
  const char *text;
};

TEST_F(FakeEngineTest, InstantiateRefusesWithOneError) {
  const RefusalCase cases[] = {
      {"Nope", "Cannot get class 'Nope'."},
      {"FakeAbstract", "Class 'FakeAbstract' or its base class cannot be instantiated."},
      {"Engine", "Class 'Engine' or its base class cannot be instantiated."},
  };
  for (const RefusalCase &c : cases) {
    // The check below compares the whole list of prints, so the error of the previous case has to
    // be removed first.
    engine.clear_prints();
    EXPECT_TRUE(engine.instantiate(c.cls).is_nil()) << c.cls;
    // Comparing with a one-element vector proves both the wording and that the refusal printed
    // nothing else.
    EXPECT_EQ(print_texts(engine), std::vector<std::string>{c.text}) << c.cls;
  }
}

TEST_F(FakeEngineTest, InstantiateSendsPostinitializeThroughTheWholeChain) {
  // Drops what was logged before this point, so that the exact comparison below sees only the
  // events of this instantiate call.
  fake::clear_events();
  Value counter = engine.instantiate("FakeCounter");
  EXPECT_EQ(fake::events_with("notification:0"), std::vector<std::string>{"FakeCounter:notification:0"});
  EXPECT_EQ(engine.call_ok(counter, "get_reference_count").as_int(), 1)
      << "the Ref from instantiate is the owner";
}

TEST_F(FakeEngineTest, ClassTagsAreNativeAndCastsCheckTheNativeBaseOnly) {
  Value child = engine.instantiate("FakeChild");
  // The C interface takes raw object pointers, so the object behind the Value is looked up through
  // its instance id. The pointer does not keep the object alive; child does.
  qgd_object_ptr raw = fake::api().object_get_instance_from_id(child.object_id());
  // The Name has to outlive the lookup because its storage is passed by pointer. The returned tag
  // is only compared, so it can be used after the Name is gone.
  auto tag = [](const char *cls) {
    fake::Name n(cls);
    return fake::api().classdb_get_class_tag(n.ptr());
  };
  // An extension class carries its nearest native ancestor's tag.
  EXPECT_EQ(tag("FakeChild"), tag("RefCounted"));
  EXPECT_EQ(tag("FakeCounter"), tag("RefCounted"));
  // Two native classes must have different tags, otherwise the equalities above would prove
  // nothing.
  EXPECT_NE(tag("RefCounted"), tag("Object"));
  EXPECT_EQ(fake::api().object_cast_to(raw, tag("FakeChild")), raw);
  EXPECT_EQ(fake::api().object_cast_to(raw, tag("RefCounted")), raw);
  EXPECT_EQ(fake::api().object_cast_to(raw, tag("Node")), nullptr);
  // An unknown class gives a null tag instead of that of some base class.
  EXPECT_EQ(tag("Nope"), nullptr);
  // So a cast to an extension class's tag lets any object of the native base through.
  Value plain = engine.instantiate("RefCounted");
  qgd_object_ptr plain_raw = fake::api().object_get_instance_from_id(plain.object_id());
  // The object is a bare RefCounted, yet the cast to FakeChild succeeds because both names lead to
  // the same tag. A non-null cast result therefore does not prove that an object belongs to an
  // extension class.
  EXPECT_EQ(fake::api().object_cast_to(plain_raw, tag("FakeChild")), plain_raw);
  EXPECT_TRUE(engine.call_ok(child, "is_class", {Value("FakeCounter")}).as_bool());
  EXPECT_EQ(engine.call_ok(child, "get_class").as_string(), "FakeChild");
  EXPECT_EQ(engine.call_ok(child, "child_only").as_string(), "child");
  // The count of a new object starts at 0 and add returns the new count, so adding 2 gives 2.
  EXPECT_EQ(engine.call_ok(child, "add", {Value(2)}).as_int(), 2) << "inherited extension methods";

  // Raw storage with the size and alignment of a StringName, filled by the call below. Its text
  // may be read only once the call has succeeded, hence the ASSERT.
  alignas(8) unsigned char name[QGD_STRING_NAME_SIZE];
  ASSERT_TRUE(fake::api().object_get_class_name(raw, fake::library(), name));
  EXPECT_EQ(fake::name_text(name), "FakeChild");
  ASSERT_TRUE(fake::api().object_get_class_name(raw, nullptr, name));
  EXPECT_EQ(fake::name_text(name), "RefCounted") << "another library sees the native class";
}

TEST_F(FakeEngineTest, PropertiesGoThroughSetterGetterAndTheExtensionCallbacks) {
  Value counter = engine.instantiate("FakeCounter");
  EXPECT_TRUE(engine.set(counter, "count", Value(41)));
  // Reading 41 back through the getter method, and then as a property, shows that both routes
  // reach the same state.
  EXPECT_EQ(engine.call_ok(counter, "get_count").as_int(), 41);
  EXPECT_EQ(engine.get(counter, "count").as_int(), 41);
  // Setting an undeclared property on FakeCounter reports false.
  EXPECT_FALSE(engine.set(counter, "nope", Value(1)));

  Value object = engine.instantiate("FakeObject");
  EXPECT_TRUE(engine.set(object, "dynamic", Value("kept")));
  EXPECT_EQ(engine.get(object, "dynamic").as_string(), "kept");
  // This goes through the object's own set and get methods instead of the engine helpers. The
  // property held a string before and now takes an integer, so it has no fixed type.
  engine.call_ok(object, "set", {Value("dynamic"), Value(3)});
  EXPECT_EQ(engine.call_ok(object, "get", {Value("dynamic")}).as_int(), 3);
  // This object is freed explicitly, whereas a FakeCounter is RefCounted and goes with its last
  // reference.
  engine.free(object);
}

TEST_F(FakeEngineTest, PointerCallsConvertArgumentsAndFillDefaults) {
  Value counter = engine.instantiate("FakeCounter");
  // The following calls share one counter, so each expected value builds on the one before: 0 + 5
  // = 5, then 5 + 1 = 6, then 6 + 2 = 8. Reordering them changes the results.
  EXPECT_EQ(engine.ptrcall(counter, "add", {Value(5)}).value.as_int(), 5);
  EXPECT_EQ(engine.ptrcall(counter, "add").value.as_int(), 6) << "the registered default";
  // The fraction is cut off, not rounded: 2.9 becomes 2. Rounding would give 9.
  EXPECT_EQ(engine.ptrcall(counter, "add", {Value(2.9)}).value.as_int(), 8) << "a float converted to int";
  EXPECT_EQ(engine.ptrcall(counter, "get_count").value.as_int(), 8);
  // Beyond the int range (and NaN) the conversion gives what the engine's cast gives on x86-64;
  // before, the host's own cast was undefined (UndefinedBehaviorSanitizer stopped the fuzzer).
  for (double huge : {1e300, -1e300, std::nan("")}) {
    // Each value needs a new counter: from a count of 0 the sum is exactly the converted argument,
    // while the earlier counter would add its 8.
    Value fresh = engine.instantiate("FakeCounter");
    EXPECT_EQ(engine.ptrcall(fresh, "add", {Value(huge)}).value.as_int(),
              std::numeric_limits<std::int64_t>::min())
        << huge;
  }
  Value object = engine.instantiate("FakeObject");
  // The omitted second argument is filled in with 10, so 1 + 10 gives 11.
  EXPECT_EQ(engine.ptrcall(object, "sum", {Value(1)}).value.as_int(), 11);
  // Defaults fill in missing arguments, but surplus ones are refused: sum does not accept a third.
  EXPECT_EQ(engine.ptrcall(object, "sum", {Value(1), Value(2), Value(3)}).error.error,
            QGD_CALL_ERROR_TOO_MANY_ARGUMENTS);
  EXPECT_EQ(engine.ptrcall(counter, "set_count", {Value(1)}).error.error, QGD_CALL_ERROR_INVALID_METHOD)
      << "a method registered without ptrcall_func";
  engine.free(object);
}

TEST_F(FakeEngineTest, DeinitializeUnregistersTheClasses) {
  engine.deinitialize();
  EXPECT_FALSE(engine.class_exists("FakeCounter"));
  // An empty list shows that no extension class was left behind, not just the one looked up by
  // name above.
  EXPECT_TRUE(engine.registered_classes().empty());
}

}  // namespace
