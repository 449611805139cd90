// The host's ClassDB held against the real engine's: engine_classdb.json is what the 4.6 engine
// reports for every class the host simulates (made by make_engine_classdb.py from
// engine_classes.txt). The host may offer less than the engine (fewer methods, properties,
// signals or constants), never something different: each thing it lists must exist in the
// engine with the same signature, type, flags, defaults and values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "qjhost/host.h"

namespace {

using json = nlohmann::json;
using qjhost::Engine;
using qjhost::Value;

// Parses the file once, on first use, and keeps the result for the rest of the program, so
// pointers into it from engine_class and named stay valid. Bad input gives a discarded value
// instead of an exception, which matters because engine_classes reads the data while the list of
// tests is still being made.
const json &engine_data() {
  static const json data = [] {
    std::ifstream in(QJ_ENGINE_CLASSDB);
    return json::parse(in, nullptr, /*allow_exceptions=*/false);
  }();
  return data;
}

std::vector<std::string> engine_classes() {
  std::vector<std::string> out;
  const json &data = engine_data();
  // With no usable data the suite still gets one case, named after the cause, instead of an empty
  // list under which no class would be checked and nothing would fail.
  if (data.is_discarded() || !data.contains("classes")) return {"<engine_classdb.json unreadable>"};
  for (const json &c : data["classes"]) out.push_back(c["name"].get<std::string>());
  return out;
}

// Returns a pointer into the static data, or null when the data has no class of that name.
const json *engine_class(const std::string &name) {
  for (const json &c : engine_data()["classes"])
    if (c["name"] == name) return &c;
  return nullptr;
}

// Works on any list whose items carry a "name" and ignores the order of the items. The pointer
// belongs to the list passed in; null means there is no such item, and the callers turn that into
// a difference.
const json *named(const json &list, const std::string &name) {
  for (const json &item : list)
    if (item["name"] == name) return &item;
  return nullptr;
}

// The differences found, one line each.
class Differences {
 public:
  // Records a mismatch without failing the test, so one run shows all the differences of a class.
  // With a place of "X type", a host value of 2 and an engine value of 3, the line reads "X type:
  // host 2, engine 3". Both sides need only be comparable and printable.
  template <class A, class B>
  void compare(const std::string &where, const A &host, const B &engine) {
    if (host == engine) return;
    std::ostringstream line;
    line << where << ": host " << host << ", engine " << engine;
    lines_.push_back(line.str());
  }
  void add(std::string line) { lines_.push_back(std::move(line)); }
  std::string text() const {
    std::string out;
    for (const std::string &l : lines_) out += l + "\n";
    return out;
  }
  bool empty() const { return lines_.empty(); }

 private:
  std::vector<std::string> lines_;
};

// A property info (an argument, a return value, a property) of the host against the engine's.
// A release build keeps no argument names: an empty engine name matches any.
void compare_info(Differences &d, const std::string &where, const Value &host, const json &engine) {
  const std::string engine_name = engine["name"].get<std::string>();
  if (!engine_name.empty()) d.compare(where + " name", host.get("name").as_string(), engine_name);
  d.compare(where + " type", host.get("type").as_int(), engine["type"].get<std::int64_t>());
  d.compare(where + " class_name", host.get("class_name").as_string(),
            engine["class_name"].get<std::string>());
  d.compare(where + " hint", host.get("hint").as_int(), engine["hint"].get<std::int64_t>());
  d.compare(where + " hint_string", host.get("hint_string").as_string(),
            engine["hint_string"].get<std::string>());
  d.compare(where + " usage", host.get("usage").as_int(), engine["usage"].get<std::int64_t>());
}

// The data holds a value as a type number and a text. Both are needed: the text alone could not
// tell a string from a number that prints the same.
void compare_value(Differences &d, const std::string &where, const Value &host, const json &engine) {
  d.compare(where + " type", static_cast<std::int64_t>(host.type()), engine["type"].get<std::int64_t>());
  d.compare(where + " value", host.to_string(), engine["str"].get<std::string>());
}

// Methods and signals share the shape {name, args, default_args, flags, return}.
void compare_method(Differences &d, const std::string &where, const Value &host, const json &engine,
                    bool with_return) {
  d.compare(where + " flags", host.get("flags").as_int(), engine["flags"].get<std::int64_t>());
  // Signals are compared without a return value, so for them the "return" entry is not read on
  // either side.
  if (with_return) compare_info(d, where + " return", host.get("return"), engine["return"]);
  const Value args = host.get("args");
  const json &engine_args = engine["args"];
  d.compare(where + " argument count", args.size(), engine_args.size());
  // Stops at the shorter list, so neither side is indexed past its end. With 2 arguments in the
  // host and 3 in the engine, the count gives one line and arguments 0 and 1 are still compared.
  for (std::size_t i = 0; i < args.size() && i < engine_args.size(); ++i)
    compare_info(d, where + " argument " + std::to_string(i), args.at(i), engine_args[i]);
  const Value defaults = host.get("default_args");
  // The data keeps the default values under a shorter key than the host's default_args.
  const json &engine_defaults = engine["defaults"];
  d.compare(where + " default count", defaults.size(), engine_defaults.size());
  for (std::size_t i = 0; i < defaults.size() && i < engine_defaults.size(); ++i)
    compare_value(d, where + " default " + std::to_string(i), defaults.at(i), engine_defaults[i]);
}

// Each method (or signal) the host lists against the engine's of that name.
void compare_methods(Differences &d, const std::string &prefix, const Value &host, const json &engine,
                     const char *what, bool with_return) {
  // Walks the host's list only. A method the engine has and the host lacks is therefore never
  // looked at, which is how the host may offer less.
  for (std::size_t i = 0; i < host.size(); ++i) {
    const Value m = host.at(i);
    const std::string where = prefix + m.get("name").as_string();
    if (const json *e = named(engine, m.get("name").as_string())) {
      compare_method(d, where, m, *e, with_return);
    } else {
      d.add(where + ": no such " + what + " in the engine");
    }
  }
}

// Calls a ClassDB method by name, as a script would.
Value class_db(Engine &engine, std::string_view method, std::vector<Value> args) {
  return engine.call_ok(engine.singleton("ClassDB"), method, std::move(args));
}

// Copies the texts out, so the result does not depend on the packed value. The loops below pass in
// a temporary that may be gone before their first round.
std::vector<std::string> strings(const Value &packed) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < packed.size(); ++i) out.push_back(packed.at(i).as_string());
  return out;
}

// GoogleTest builds the fixture anew for each case, so each class is examined on its own Engine
// object.
class EngineClass : public ::testing::TestWithParam<std::string> {
 protected:
  Engine engine;
};

TEST_P(EngineClass, TheHostOffersNothingTheEngineDoesNot) {
  const std::string name = GetParam();
  const json *cls = engine_class(name);
  // Must stop the test and not just record a failure, because cls is dereferenced from here on.
  ASSERT_NE(cls, nullptr) << "no engine data for " << name << " in " << QJ_ENGINE_CLASSDB;
  ASSERT_TRUE(engine.class_exists(name)) << name << " is listed as simulated by the host";
  Differences d;
  d.compare(name + " parent", engine.parent_class(name), (*cls)["parent"].get<std::string>());
  const bool instantiable = class_db(engine, "can_instantiate", {Value::string_name(name)}).as_bool();
  // Checked in one direction only: a class that just the engine can instantiate is something the
  // host leaves out, not a difference. The singleton check below works the same way.
  if (instantiable && !(*cls)["instantiable"].get<bool>()) d.add(name + ": instantiable in the host only");
  if (engine.has_singleton(name) && !(*cls)["singleton"].get<bool>())
    d.add(name + ": a singleton in the host only");

  compare_methods(d, name + ".", engine.class_method_list(name, true), (*cls)["methods"], "method", true);
  compare_methods(d, name + " signal ", engine.class_signal_list(name, true), (*cls)["signals"], "signal",
                  false);

  // Property values: the singleton's, else a fresh instance's (when the host can make one).
  Value holder = engine.has_singleton(name) ? engine.singleton(name) : Value();
  // Remembers that the object was made by this test, since only such an object may be freed at the
  // end; a singleton must be left alone.
  const bool fresh = holder.is_nil() && instantiable;
  if (fresh) holder = engine.instantiate(name);
  const Value properties = engine.class_property_list(name, true);
  for (std::size_t i = 0; i < properties.size(); ++i) {
    const Value p = properties.at(i);
    const std::string where = name + "." + p.get("name").as_string();
    const json *e = named((*cls)["properties"], p.get("name").as_string());
    if (e == nullptr) {
      d.add(where + ": no such property in the engine");
      continue;
    }
    compare_info(d, where, p, *e);
    // A class that is neither a singleton nor instantiable in the host has no object to read from,
    // so only the descriptions of its properties are compared.
    if (!holder.is_nil())
      compare_value(d, where + " value", engine.get(holder, p.get("name").as_string()), (*e)["value"]);
  }
  // A RefCounted object goes away with its last reference and must not be freed by hand; other
  // objects live until they are freed. The type check covers an instantiate that gave no object.
  // This has to follow the loop above, which reads through holder.
  if (fresh && holder.type() == QGD_TYPE_OBJECT &&
      !class_db(engine, "is_parent_class", {Value::string_name(name), Value::string_name("RefCounted")})
           .as_bool())
    engine.free(holder);

  // The true passed to the ClassDB calls below is their no_inheritance argument: the lists hold
  // what the class itself declares and leave out what it inherits.
  const Value n = Value::string_name(name);
  for (const std::string &constant :
       strings(class_db(engine, "class_get_integer_constant_list", {n, Value(true)}))) {
    const std::string where = name + "." + constant;
    const json *e = nullptr;
    for (const json &k : (*cls)["constants"])
      if (k["name"] == constant) e = &k;
    if (e == nullptr) {
      d.add(where + ": no such constant in the engine");
      continue;
    }
    d.compare(where + " value",
              class_db(engine, "class_get_integer_constant", {n, Value::string_name(constant)}).as_int(),
              (*e)["value"].get<std::int64_t>());
    // The enum is compared as well as the number, so a constant with the right value listed under
    // another enum still counts as a difference.
    d.compare(
        where + " enum",
        class_db(engine, "class_get_integer_constant_enum", {n, Value::string_name(constant), Value(true)})
            .as_string(),
        (*e)["enum"].get<std::string>());
  }
  for (const std::string &enum_name : strings(class_db(engine, "class_get_enum_list", {n, Value(true)}))) {
    const std::string where = name + " enum " + enum_name;
    const json *e = named((*cls)["enums"], enum_name);
    if (e == nullptr) {
      d.add(where + ": no such enum in the engine");
      continue;
    }
    d.compare(
        where + " bitfield",
        class_db(engine, "is_class_enum_bitfield", {n, Value::string_name(enum_name), Value(true)}).as_bool(),
        (*e)["bitfield"].get<bool>());
  }
  // The only check on the collected differences. A missing item above skips just its own
  // comparison, so the text covers the whole class.
  EXPECT_TRUE(d.empty()) << d.text();
}

// A class the host starts to simulate is held to the engine too: it must be in
// engine_classes.txt (and the data made again).
TEST(Conformance, EveryClassOfTheHostIsInTheEngineData) {
  // Looks from the other side: the parameterized cases are made from the data, so a host class
  // absent from it would get no case and go unchecked without this test.
  Engine engine;
  const std::vector<std::string> listed = engine_classes();
  for (const std::string &name : strings(class_db(engine, "get_class_list", {}))) {
    EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end())
        << name << " is not in tests/conformance/engine_classes.txt";
  }
}

INSTANTIATE_TEST_SUITE_P(Conformance, EngineClass, ::testing::ValuesIn(engine_classes()),
                         [](const auto &info) {
                           std::string id = info.param;
                           // The cast is needed because isalnum is undefined for negative values,
                           // which a plain char may hold.
                           for (char &ch : id)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return id;
                         });

}  // namespace
