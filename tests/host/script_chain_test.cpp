// Scripts that extend a base script: has_method, the script-method query, calls and the
// method list resolve up the chain, own methods first; a declared parameter count refuses
// calls with another count, as a GDScript method does.
#include "host_test_support.h"

namespace {

using host_test::FakeEngineTest;
using qjhost::Call;
using qjhost::Script;
using qjhost::Value;

// Returns the child and hands the base back through the reference parameter. Both scripts define
// work, so its result shows which one a call reached; only_base exists just in the base and own
// just in the child.
std::shared_ptr<Script> base_and_child(std::shared_ptr<Script> &base) {
  base = std::make_shared<Script>();
  base->methods["work"] = [](const Call &) { return Value("base work"); };
  base->methods["only_base"] = [](const Call &c) { return c.args[0]; };
  // The body of only_base reads args[0] without checking the size, so this declared count is what
  // keeps a call without arguments from running it.
  base->arg_counts["only_base"] = 1;
  auto child = std::make_shared<Script>();
  child->path = "res://child.gd";
  child->methods["work"] = [](const Call &) { return Value("child work"); };
  child->methods["own"] = [](const Call &) { return Value(); };
  child->base = base;
  return child;
}

TEST_F(FakeEngineTest, ScriptMethodsResolveUpTheBaseChainOwnFirst) {
  std::shared_ptr<Script> base;
  Value counter = engine.instantiate("FakeCounter");
  engine.attach_script(counter, base_and_child(base));

  qgd_object_ptr raw = fake::api().object_get_instance_from_id(counter.object_id());
  fake::Name only_base("only_base");
  // The extension-side query and has_method have to agree: only_base is found through both
  // although the attached script itself does not define it.
  EXPECT_TRUE(fake::api().object_has_script_method(raw, only_base.ptr()));
  EXPECT_TRUE(engine.call_ok(counter, "has_method", {Value::string_name("only_base")}).as_bool());
  EXPECT_EQ(engine.call_ok(counter, "work").as_string(), "child work");
  EXPECT_EQ(engine.call_ok(counter, "only_base", {Value(7)}).as_int(), 7);

  const Value list = engine.call_ok(engine.call_ok(counter, "get_script"), "get_script_method_list");
  std::vector<std::string> names;
  for (std::size_t i = 0; i < list.size(); ++i) names.push_back(list.at(i).get("name").as_string());
  // work appears twice because the list does not merge an overridden method with the base's. The
  // child's own and work come first, then the base's only_base and work. Within a script the names
  // are sorted: the child adds work before own, yet own is listed first.
  EXPECT_EQ(names, (std::vector<std::string>{"own", "work", "only_base", "work"}));
}

TEST_F(FakeEngineTest, ADeclaredParameterCountRefusesOtherCounts) {
  std::shared_ptr<Script> base;
  Value counter = engine.instantiate("FakeCounter");
  engine.attach_script(counter, base_and_child(base));
  // Uses call instead of call_ok because the refusal is the expected outcome and its error fields
  // are read next.
  const qjhost::CallResult none = engine.call(counter, "only_base");
  EXPECT_EQ(none.error.error, QGD_CALL_ERROR_TOO_FEW_ARGUMENTS);
  EXPECT_EQ(none.error.expected, 1);
  const qjhost::CallResult two = engine.call(counter, "only_base", {Value(1), Value(2)});
  EXPECT_EQ(two.error.error, QGD_CALL_ERROR_TOO_MANY_ARGUMENTS);
}

}  // namespace
