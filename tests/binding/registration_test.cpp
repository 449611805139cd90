// What the engine is told about the test classes: flags, metadata, defaults, hints, signals,
// constants and properties.
#include <gtest/gtest.h>

#include "interface_spy.h"
#include "test_classes.h"

namespace bt {
namespace {

using qjhost::Value;

// A linear search over an array of dictionaries, where the first match wins. No match gives a nil
// Value, so a test that checks is_nil first reports a missing entry as such instead of as a wrong
// field.
Value find_named(const Value &list, std::string_view name) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list.at(i).get("name").as_string() == name) return list.at(i);
  return Value();
}

// These values are read from the spy. The Harness must be built first, because loading the library
// through the spied lookup is what fills the method list.
TEST(Registration, MethodFlagsMetadataAndDefaultsAsTheEngineIsTold) {
  Harness h;
  struct Case {
    const char *method;
    std::uint32_t flags;
    bool has_return;
    qgd_arg_metadata ret;
    std::vector<qgd_arg_metadata> args;
    std::uint32_t defaults;
  };
  // The flags follow the C++ signatures in Counter: a plain member such as add has 1, a const one
  // such as get_count has 5 (1 + 4), and the static twice has 33 (1 + 32). Metadata keeps the
  // integer or float width, so add's int32 differs from add_pair's int64, while enum and Variant
  // arguments carry none.
  const Case cases[] = {
      {"get_count", 5, true, QGD_ARG_META_INT_IS_INT64, {}, 0},
      {"add", 1, false, QGD_ARG_META_NONE, {QGD_ARG_META_INT_IS_INT32}, 0},
      {"add_pair",
       1,
       true,
       QGD_ARG_META_INT_IS_INT64,
       {QGD_ARG_META_INT_IS_INT64, QGD_ARG_META_INT_IS_INT64},
       1},
      {"twice", 33, true, QGD_ARG_META_INT_IS_INT64, {QGD_ARG_META_INT_IS_INT64}, 0},
      {"scaled",
       5,
       true,
       QGD_ARG_META_REAL_IS_DOUBLE,
       {QGD_ARG_META_REAL_IS_FLOAT, QGD_ARG_META_REAL_IS_DOUBLE},
       1},
      {"wide", 5, true, QGD_ARG_META_INT_IS_UINT64, {QGD_ARG_META_INT_IS_UINT64}, 0},
      {"owner_name", 5, true, QGD_ARG_META_NONE, {QGD_ARG_META_OBJECT_IS_REQUIRED}, 0},
      {"set_mode", 1, false, QGD_ARG_META_NONE, {QGD_ARG_META_NONE}, 0},
      {"pass", 5, true, QGD_ARG_META_NONE, {QGD_ARG_META_NONE}, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.method);
    // The pointer aims into the spy's vector, so it is valid only while no further method is
    // registered. A missing method ends the whole test here, and the cases after it are not
    // checked.
    const SpiedMethod *m = spy().method("Counter", c.method);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->flags, c.flags);
    EXPECT_EQ(m->has_return, c.has_return);
    // For a method without a return value, the ret column is only a filler and is not compared.
    if (c.has_return) {
      EXPECT_EQ(m->return_meta, c.ret);
    }
    EXPECT_EQ(m->arg_meta, c.args);
    EXPECT_EQ(m->default_count, c.defaults);
    EXPECT_NE(m->call, nullptr);
    EXPECT_NE(m->ptrcall, nullptr);
  }
}

TEST(Registration, ClassDbListsMethodsWithTypesHintsAndDefaults) {
  Harness h;
  const Value methods = h.engine().class_method_list("Counter");

  // A script virtual, as the host reads its registration at the engine's offsets.
  const Value hook = find_named(methods, "_hook");
  ASSERT_FALSE(hook.is_nil());
  // 9 is the 1 of a plain method plus 8, the bit that sets this virtual_method item apart from the
  // bound methods.
  EXPECT_EQ(hook.get("flags").as_int(), 9);
  EXPECT_EQ(hook.get("return").get("type").as_int(), QGD_TYPE_INT);
  EXPECT_EQ(hook.get("return").get("class_name").as_string(), "");
  ASSERT_EQ(hook.get("args").size(), 1u);
  EXPECT_EQ(hook.get("args").at(0).get("name").as_string(), "value");
  EXPECT_EQ(hook.get("args").at(0).get("type").as_int(), QGD_TYPE_INT);

  const Value add_pair = find_named(methods, "add_pair");
  // Defaults belong to the last parameters. add_pair takes a and b but has the single default 10,
  // so entry 0 of default_args belongs to b, entry 1 of args.
  ASSERT_EQ(add_pair.get("default_args").size(), 1u);
  EXPECT_EQ(add_pair.get("default_args").at(0).as_int(), 10);
  EXPECT_EQ(add_pair.get("args").at(1).get("name").as_string(), "b");
  EXPECT_EQ(find_named(methods, "label").get("default_args").at(0).as_string(), "end");
  // A default given as nullptr arrives as a nil value. That a default exists at all is shown by
  // the count of 1 expected for pass in the spy test above.
  EXPECT_TRUE(find_named(methods, "pass").get("default_args").at(0).is_nil());

  const Value mode_arg = find_named(methods, "set_mode").get("args").at(0);
  EXPECT_EQ(mode_arg.get("type").as_int(), QGD_TYPE_INT);
  // The class name is built from owner_class and enum_name of the EnumTraits, not from type_name,
  // which is "TestMode". The hint string pairs each display name with its value; Mode lists no
  // values, so they follow the positions 0, 1 and 2.
  EXPECT_EQ(mode_arg.get("class_name").as_string(), "Counter.Mode");
  EXPECT_EQ(mode_arg.get("hint").as_int(), QGD_HINT_ENUM);
  EXPECT_EQ(mode_arg.get("hint_string").as_string(), "Off:0,Slow:1,Fast:2");
  EXPECT_NE(mode_arg.get("usage").as_int() & QGD_USAGE_CLASS_IS_ENUM, 0);

  const Value sparse_arg = find_named(methods, "echo_sparse").get("args").at(0);
  // Sparse states its values, so the hint must show 1 and 5 and not the positions 0 and 1.
  EXPECT_EQ(sparse_arg.get("hint_string").as_string(), "One:1,Five:5");

  const Value peer = find_named(methods, "peer_count").get("args").at(0);
  // An object argument is named after the class inside its wrapper: Ref<Counter> gives "Counter"
  // and NotNull<gdx::Object> gives "Object".
  EXPECT_EQ(peer.get("type").as_int(), QGD_TYPE_OBJECT);
  EXPECT_EQ(peer.get("class_name").as_string(), "Counter");
  EXPECT_EQ(find_named(methods, "owner_name").get("args").at(0).get("class_name").as_string(), "Object");

  const Value counts = find_named(methods, "counts").get("return");
  EXPECT_EQ(counts.get("type").as_int(), QGD_TYPE_ARRAY);
  EXPECT_EQ(counts.get("hint").as_int(), QGD_HINT_ARRAY_TYPE);
  EXPECT_EQ(counts.get("hint_string").as_string(), "int");

  const Value pass_arg = find_named(methods, "pass").get("args").at(0);
  EXPECT_EQ(pass_arg.get("type").as_int(), QGD_TYPE_NIL);
  // A Variant argument has type nil, so only this usage flag tells "any value" apart from "no
  // value".
  EXPECT_NE(pass_arg.get("usage").as_int() & QGD_USAGE_NIL_IS_VARIANT, 0);
}

TEST(Registration, PropertiesCarryTheGettersTypeAndEnumHint) {
  Harness h;
  const Value props = h.engine().class_property_list("Counter");
  struct Case {
    const char *name;
    std::int64_t type;
    std::int64_t hint;
    const char *hint_string;
    const char *class_name;
    std::int64_t usage;
  };
  const Case cases[] = {
      {"count", QGD_TYPE_INT, QGD_HINT_NONE, "", "", QGD_USAGE_DEFAULT},
      {"mode", QGD_TYPE_INT, QGD_HINT_ENUM, "Off:0,Slow:1,Fast:2", "Counter.Mode",
       QGD_USAGE_DEFAULT | QGD_USAGE_CLASS_IS_ENUM},
      // No display names: no hint; usage set to none keeps the enum flag.
      {"phase", QGD_TYPE_INT, QGD_HINT_NONE, "", "Counter.Phase", QGD_USAGE_CLASS_IS_ENUM},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Value p = find_named(props, c.name);
    ASSERT_FALSE(p.is_nil());
    EXPECT_EQ(p.get("type").as_int(), c.type);
    EXPECT_EQ(p.get("hint").as_int(), c.hint);
    EXPECT_EQ(p.get("hint_string").as_string(), c.hint_string);
    EXPECT_EQ(p.get("class_name").as_string(), c.class_name);
    // Usage is compared as a whole, not masked as in the method test, so an unexpected extra flag
    // fails too.
    EXPECT_EQ(p.get("usage").as_int(), c.usage);
  }
  const Value counter = h.engine().instantiate("Counter");
  // The round trip goes through the engine by property name, so it also shows that "count" is tied
  // to a working setter and getter.
  EXPECT_TRUE(h.engine().set(counter, "count", Value(7)));
  EXPECT_EQ(h.engine().get(counter, "count").as_int(), 7);
}

TEST(Registration, SignalsHaveTypedArguments) {
  Harness h;
  const Value signals = h.engine().class_signal_list("Counter");
  const Value pinged = find_named(signals, "pinged");
  ASSERT_EQ(pinged.get("args").size(), 1u);
  EXPECT_EQ(pinged.get("args").at(0).get("name").as_string(), "count");
  EXPECT_EQ(pinged.get("args").at(0).get("type").as_int(), QGD_TYPE_INT);
  // The signal's template arguments, Ref<Counter> and bt::Mode, are described in the same way as
  // method arguments, with the enum under its "Class.Enum" name.
  const Value changed = find_named(signals, "changed").get("args");
  ASSERT_EQ(changed.size(), 2u);
  EXPECT_EQ(changed.at(0).get("class_name").as_string(), "Counter");
  EXPECT_EQ(changed.at(1).get("class_name").as_string(), "Counter.Mode");
}

TEST(Registration, EnumConstantsFromTheClassAndRegisteredLater) {
  Harness h;
  qjhost::Engine &e = h.engine();
  // The lists are compared in order, so constants must arrive as the traits declare them. Sparse
  // is registered by the class's own enumeration item, while scene_init registers Mode and Phase,
  // so the Phase checks below depend on that hook having run.
  EXPECT_EQ(e.class_enum_constants("Counter", "Mode"), (std::vector<std::string>{"OFF", "SLOW", "FAST"}));
  EXPECT_EQ(e.class_enum_constants("Counter", "Sparse"), (std::vector<std::string>{"ONE", "FIVE"}));
  EXPECT_EQ(e.class_integer_constant("Counter", "FAST"), 2);
  EXPECT_EQ(e.class_integer_constant("Counter", "FIVE"), 5);
  EXPECT_EQ(e.class_integer_constant("Counter", "BUSY"), 1);
  EXPECT_EQ(e.class_constant_enum("Counter", "BUSY"), "Phase");
  EXPECT_EQ(e.class_integer_constant("Counter", "LIMIT"), 99);
  // LIMIT was added with constant and belongs to no enum, so its enum name is empty.
  EXPECT_EQ(e.class_constant_enum("Counter", "LIMIT"), "");
}

TEST(Registration, BasesAndInstantiability) {
  Harness h;
  qjhost::Engine &e = h.engine();
  EXPECT_EQ(e.parent_class("Counter"), "RefCounted");
  EXPECT_EQ(e.parent_class("Ticker"), "Node");
  EXPECT_EQ(e.parent_class("Hidden"), "Object");
  EXPECT_FALSE(e.instantiate("Counter").is_nil());
  // Clearing first makes the count below cover only the refused instantiation: Hidden is
  // registered without instantiable, and the attempt must give nil and exactly one message.
  e.clear_prints();
  EXPECT_TRUE(e.instantiate("Hidden").is_nil());
  EXPECT_EQ(e.prints().size(), 1u);
}

}  // namespace
}  // namespace bt
