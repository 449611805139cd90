// Variant: sizes, str(), key rules, operators through both C entry points, strict conversion,
// and strings.
#include <cmath>
#include <thread>

#include "host_test_support.h"

namespace {

using host_test::FakeEngineTest;
using qjhost::Value;

TEST(VariantLayout, SizesMatchTheInterface) {
  // The tests below pass raw() straight to the C functions, so a Value of another size or
  // alignment would be read and written at wrong offsets.
  EXPECT_EQ(sizeof(Value), std::size_t{QGD_VARIANT_SIZE});
  EXPECT_EQ(alignof(Value), 8u);
}

struct StrCase {
  const char *what;
  Value value;
  std::string text;
};

TEST_F(FakeEngineTest, StringifyPrintsAsTheEngine) {
  Value array = Value::array();
  array.push_back(Value(1));
  array.push_back(Value("a"));
  array.push_back(Value::string_name("n"));
  Value dict = Value::dictionary();
  dict.set(Value("a"), Value(1));
  dict.set(Value(2), Value(1.5));
  const std::uint8_t bytes[] = {1, 2};
  // Text is printed bare at the top level but quoted inside a container: "text" gives text, while
  // the array shows "a" in quotes and the StringName as &"n". Whole floats keep their .0, and an
  // empty dictionary prints two spaces between its braces.
  const StrCase cases[] = {
      {"nil", Value(), "<null>"},
      {"bool", Value(true), "true"},
      {"int", Value(-42), "-42"},
      {"whole float", Value(1.0), "1.0"},
      {"float", Value(0.25), "0.25"},
      {"big float", Value(1e20), "1e+20"},
      {"string", Value("text"), "text"},
      {"name", Value::string_name("name"), "name"},
      {"vector3i", Value::vector3i(1, -2, 3), "(1, -2, 3)"},
      {"rid", Value::rid(7), "RID(7)"},
      {"array", array, "[1, \"a\", &\"n\"]"},
      {"empty array", Value::array(), "[]"},
      {"dictionary", dict, "{ \"a\": 1, 2: 1.5 }"},
      {"empty dictionary", Value::dictionary(), "{  }"},
      {"bytes", Value::packed_bytes(bytes), "[1, 2]"},
  };
  for (const StrCase &c : cases) {
    EXPECT_EQ(c.value.to_string(), c.text) << c.what;
    // The same expected text is checked a second time on a copy made from the raw storage, so the
    // C++ and C printing paths cannot drift apart.
    fake::Var copy = fake::Var::copy_of(c.value.raw());
    EXPECT_EQ(copy.text(), c.text) << c.what << " through variant_stringify";
  }
}

TEST_F(FakeEngineTest, StringifyOfObjectsUsesTheirText) {
  Value counter = engine.instantiate("FakeCounter");
  engine.call_ok(counter, "add", {Value(3)});
  EXPECT_EQ(counter.to_string(), "FakeCounter(3)");
  Value object = engine.instantiate("FakeObject");
  // The id is read from the live object because the printed text contains it; this has to happen
  // before the object is freed.
  EXPECT_EQ(object.to_string(), "<FakeObject#" + std::to_string(object.object_id()) + ">");
  engine.free(object);
  // A missing parent comes back as an OBJECT variant holding null, not as nil, so it prints
  // <Object#null> where a nil value prints <null>.
  Value null_object = engine.call_ok(engine.root(), "get_parent");
  EXPECT_EQ(null_object.type(), QGD_TYPE_OBJECT);
  EXPECT_EQ(null_object.to_string(), "<Object#null>");
}

struct KeyCase {
  const char *what;
  Value a, b;
  bool same_key;
};

TEST(VariantKeys, DictionaryKeyRules) {
  Value list_a = Value::array(), list_b = Value::array();
  list_a.push_back(Value(1));
  list_b.push_back(Value(1));
  // Key equality is stricter than the engine's == operator on numbers: 1 and 1.0 are two keys
  // here, yet QGD_OP_EQUAL calls them equal in the operator table below. It is looser on NaN,
  // where two NaNs make one key. Arrays match by content, as list_a and list_b are separate
  // arrays.
  const KeyCase cases[] = {
      {"String and StringName of one text", Value("k"), Value::string_name("k"), true},
      {"1 and 1.0", Value(1), Value(1.0), false},
      {"1 and true", Value(1), Value(true), false},
      {"two NaNs", Value(std::nan("")), Value(std::nan("")), true},
      {"0.0 and -0.0", Value(0.0), Value(-0.0), true},
      {"equal arrays", list_a, list_b, true},
      {"nil and 0", Value(), Value(0), false},
      {"different texts", Value("a"), Value("b"), false},
  };
  for (const KeyCase &c : cases) {
    Value dict = Value::dictionary();
    dict.set(c.a, Value("first"));
    dict.set(c.b, Value("second"));
    // When both keys are the same, the second set replaces the first entry and the size stays 1;
    // otherwise two entries exist.
    EXPECT_EQ(dict.size(), c.same_key ? 1u : 2u) << c.what;
    // Value's own == must agree with the key rules row by row, which is why other tests can use it
    // as a strict comparison.
    EXPECT_EQ(c.a == c.b, c.same_key) << c.what;
  }
}

struct OpCase {
  const char *what;
  qgd_variant_operator op;
  Value a, b;
  // Rows with valid false carry a nil result, because an invalid operation must still leave a
  // proper nil value behind.
  bool valid;
  Value result;
};

TEST_F(FakeEngineTest, EvaluateFollowsTheEngineOperators) {
  const OpCase cases[] = {
      {"int == float", QGD_OP_EQUAL, Value(1), Value(1.0), true, Value(true)},
      {"String == StringName", QGD_OP_EQUAL, Value("a"), Value::string_name("a"), true, Value(true)},
      {"int == String is invalid", QGD_OP_EQUAL, Value(1), Value("1"), false, Value()},
      {"nil == nil", QGD_OP_EQUAL, Value(), Value(), true, Value(true)},
      {"nil != int", QGD_OP_NOT_EQUAL, Value(), Value(0), true, Value(true)},
      {"int < int", QGD_OP_LESS, Value(1), Value(2), true, Value(true)},
      {"int < int, false", QGD_OP_LESS, Value(3), Value(2), true, Value(false)},
      {"String < int is invalid", QGD_OP_LESS, Value("a"), Value(2), false, Value()},
      {"int + int", QGD_OP_ADD, Value(2), Value(3), true, Value(5)},
      {"int / 0 is invalid", QGD_OP_DIVIDE, Value(2), Value(0), false, Value()},
      {"not", QGD_OP_NOT, Value(0), Value(), true, Value(true)},
  };
  for (const OpCase &c : cases) {
    Value result;
    result.~Value();  // variant_evaluate builds into uninitialized storage
    // Starts nonzero, so a row expected to be invalid passes only if the call really writes 0.
    qgd_bool valid = 2;
    fake::api().variant_evaluate(c.op, c.a.raw(), c.b.raw(), result.raw(), &valid);
    EXPECT_EQ(valid != 0, c.valid) << c.what;
    // This == also tells types apart, so 2 + 3 has to give the int 5 and not 5.0. On invalid rows
    // it also shows that a nil was built, which the destructor of result relies on.
    EXPECT_TRUE(result == c.result) << c.what << ": " << result.to_string();
  }
}

// These evaluators take pointers to the bare typed data, such as an int64, instead of whole
// variants, and are looked up by operator and both operand types. The expected answers alternate
// between 1 and 0, so a call that failed to write out would leave the previous answer and be
// noticed.
TEST_F(FakeEngineTest, PointerOperatorsWorkOnTypedStorage) {
  auto eval = fake::api().ptr_operator_evaluator;
  std::int64_t one = 1, two = 2;
  qgd_bool out = 0;
  eval(QGD_OP_EQUAL, QGD_TYPE_INT, QGD_TYPE_INT)(&one, &one, &out);
  EXPECT_EQ(out, 1);
  eval(QGD_OP_NOT_EQUAL, QGD_TYPE_INT, QGD_TYPE_INT)(&one, &one, &out);
  EXPECT_EQ(out, 0);
  eval(QGD_OP_LESS, QGD_TYPE_INT, QGD_TYPE_INT)(&one, &two, &out);
  EXPECT_EQ(out, 1);
  eval(QGD_OP_LESS, QGD_TYPE_INT, QGD_TYPE_INT)(&two, &one, &out);
  EXPECT_EQ(out, 0);

  fake::Text text("same");
  fake::Name name("same");
  eval(QGD_OP_EQUAL, QGD_TYPE_STRING, QGD_TYPE_STRING_NAME)(text.ptr(), name.ptr(), &out);
  EXPECT_EQ(out, 1);
  // This is the operand pair that variant_evaluate reports as invalid; here the refusal shows at
  // lookup, so a caller must check for null before calling.
  EXPECT_EQ(eval(QGD_OP_EQUAL, QGD_TYPE_INT, QGD_TYPE_STRING), nullptr)
      << "no evaluator for invalid operands";
}

struct ConvertCase {
  qjhost::Type from, to;
  bool accepted;
};

TEST_F(FakeEngineTest, StrictConversionAcceptsWhatBoundMethodsAccept) {
  // Acceptance depends on the pair and not on one side: nil converts to an object but not to an
  // int, and an int converts to a float but not to a String.
  const ConvertCase cases[] = {
      {QGD_TYPE_INT, QGD_TYPE_FLOAT, true},
      {QGD_TYPE_FLOAT, QGD_TYPE_INT, true},
      {QGD_TYPE_BOOL, QGD_TYPE_INT, true},
      {QGD_TYPE_STRING, QGD_TYPE_STRING_NAME, true},
      {QGD_TYPE_STRING_NAME, QGD_TYPE_STRING, true},
      {QGD_TYPE_ARRAY, QGD_TYPE_PACKED_BYTE_ARRAY, true},
      {QGD_TYPE_PACKED_INT64_ARRAY, QGD_TYPE_ARRAY, true},
      {QGD_TYPE_NIL, QGD_TYPE_OBJECT, true},
      {QGD_TYPE_OBJECT, QGD_TYPE_NIL, true},
      {QGD_TYPE_NIL, QGD_TYPE_INT, false},
      {QGD_TYPE_STRING, QGD_TYPE_INT, false},
      {QGD_TYPE_STRING, QGD_TYPE_BOOL, false},
      {QGD_TYPE_INT, QGD_TYPE_STRING, false},
      {QGD_TYPE_DICTIONARY, QGD_TYPE_ARRAY, false},
  };
  for (const ConvertCase &c : cases) {
    EXPECT_EQ(fake::api().variant_can_convert_strict(c.from, c.to) != 0, c.accepted)
        << c.from << " -> " << c.to;
  }
}

TEST_F(FakeEngineTest, StringsCountCodePointsAndReportBadBytes) {
  // Raw storage without a constructor: string_new begins the string's life in it and
  // ptr_destructor has to end it.
  alignas(8) unsigned char storage[QGD_STRING_SIZE];
  // The literal is split because a hex escape takes every hex digit after it, so an unsplit b
  // would be read as part of the escape.
  const char bad[] =
      "a\xff"
      "b";
  EXPECT_EQ(fake::api().string_new(storage, bad, 3), 1);
  Value s;
  s.~Value();
  fake::api().from_type_ctor(QGD_TYPE_STRING)(s.raw(), storage);
  // The source string is destroyed before s is read, so s must not depend on this storage.
  fake::api().ptr_destructor(QGD_TYPE_STRING)(storage);
  EXPECT_EQ(s.as_string(),
            "a\xEF\xBF\xBD"
            "b");
  // The bad byte became one replacement character, so the length is 3 code points although the
  // text now takes 5 bytes in UTF-8.
  EXPECT_EQ(engine.call_ok(s, "length").as_int(), 3);
  EXPECT_EQ(engine.call_ok(Value("h\xC3\xA9llo"), "length").as_int(), 5);

  fake::Text t("hello");
  char head[3];
  // The return value is the length of the whole text, 5, even though only 3 bytes fit. No
  // terminator is written, so the next check passes the length itself.
  EXPECT_EQ(fake::api().string_to_utf8(t.ptr(), head, 3), 5) << "the full length in bytes";
  EXPECT_EQ(std::string(head, 3), "hel");
}

TEST(VariantNames, InterningGivesOneEntryPerTextAcrossThreads) {
  // The outer vector gets its full size before the threads start, so each thread touches only its
  // own inner vector and no lock is needed.
  std::vector<std::vector<Value>> made(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The index t is captured by value, since the loop changes it while earlier threads are still
    // running.
    threads.emplace_back([&made, t] {
      for (int i = 0; i < 500; ++i) made[t].push_back(Value::string_name("name" + std::to_string(i)));
    });
  }
  for (auto &t : threads) t.join();
  // The main thread interns each name once more and compares it with the four threads' copies,
  // 2000 comparisons in all.
  for (int i = 0; i < 500; ++i) {
    Value mine = Value::string_name("name" + std::to_string(i));
    for (int t = 0; t < 4; ++t) {
      // StringName equality is identity of the interned entry.
      ASSERT_TRUE(mine == made[t][i]) << i;
    }
  }
}

}  // namespace
