// The value types over a live engine: conversions, containers' reference semantics, strings,
// cached names and the formatter.
#include <gtest/gtest.h>

#include "test_classes.h"

namespace bt {
namespace {

using gdx::Variant;

// try_as gives an empty optional when a conversion is refused, so has_value is the whole result
// here. The converted values are checked separately after the loop.
TEST(Values, StrictConversionsFollowTheEngineRules) {
  Harness h;
  const Variant values[] = {Variant(true),
                            Variant(7),
                            Variant(2.5),
                            Variant("text"),
                            Variant(gdx::StringName("name")),
                            Variant(),
                            Variant(gdx::Array()),
                            Variant(gdx::Vector3i{1, 2, 3})};
  // Rows: the values above; columns: bool, int, float, String, StringName, Object, Array.
  const bool expected[][7] = {
      {true, true, true, false, false, false, false},     // bool
      {false, true, true, false, false, false, false},    // int
      {false, true, true, false, false, false, false},    // float
      {false, false, false, true, true, false, false},    // String
      {false, false, false, true, true, false, false},    // StringName
      {false, false, false, false, false, true, false},   // nil: only into objects
      {false, false, false, false, false, false, true},   // Array
      {false, false, false, false, false, false, false},  // Vector3i
  };
  // The index i pairs values[i] with expected[i], so a value added to one table needs its row at
  // the same position in the other.
  for (std::size_t i = 0; i < std::size(values); ++i) {
    // Names the row by its text in a failure message; the column shows in the failing expression
    // itself.
    SCOPED_TRACE(values[i].stringify().utf8());
    const Variant &v = values[i];
    EXPECT_EQ(v.try_as<bool>().has_value(), expected[i][0]);
    EXPECT_EQ(v.try_as<std::int64_t>().has_value(), expected[i][1]);
    EXPECT_EQ(v.try_as<double>().has_value(), expected[i][2]);
    EXPECT_EQ(v.try_as<gdx::String>().has_value(), expected[i][3]);
    EXPECT_EQ(v.try_as<gdx::StringName>().has_value(), expected[i][4]);
    EXPECT_EQ(v.try_as<gdx::Object>().has_value(), expected[i][5]);
    EXPECT_EQ(v.try_as<gdx::Array>().has_value(), expected[i][6]);
  }
  // Accepted conversions may still lose something: 2.9 becomes 2, the fraction dropped and not
  // rounded.
  EXPECT_EQ(*Variant(2.9).try_as<std::int64_t>(), 2);
  EXPECT_EQ(*Variant(true).try_as<double>(), 1.0);
  EXPECT_EQ(Variant(gdx::StringName("n")).try_as<gdx::String>()->utf8(), "n");
  // Mode has the constants 0 to 2. So 2 converts to FAST, while 3 is refused instead of becoming
  // an enum value without a name.
  EXPECT_EQ(Variant(2).try_as<Mode>(), Mode::FAST);
  EXPECT_FALSE(Variant(3).try_as<Mode>().has_value());
  // The extra parentheses keep the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_EQ(Variant(gdx::Vector3i{4, 5, 6}).try_as<gdx::Vector3i>(), (gdx::Vector3i{4, 5, 6}));
  EXPECT_EQ(Variant(gdx::Rid{9}).try_as<gdx::Rid>(), gdx::Rid{9});
}

TEST(Values, VariantBasics) {
  Harness h;
  EXPECT_EQ(Variant().type(), QGD_TYPE_NIL);
  EXPECT_TRUE(Variant().is_nil());
  // 1 << 40 has only zeros in its low 32 bits, so a cut to 32 bits anywhere on the way would show
  // up as 0.
  EXPECT_EQ(Variant(std::int64_t{1} << 40).to_int(), std::int64_t{1} << 40);
  EXPECT_EQ(Variant(3.5).to_int(), 3);
  EXPECT_FALSE(Variant(0).booleanize());
  EXPECT_TRUE(Variant("x").booleanize());
  EXPECT_EQ(Variant(12).stringify().utf8(), "12");
  EXPECT_TRUE(Variant(1) == Variant(1));
  EXPECT_FALSE(Variant(1) == Variant(2));
  Variant moved(Variant("kept"));
  Variant target;
  target = std::move(moved);
  EXPECT_EQ(target.to_string().utf8(), "kept");
  // Move assignment leaves the source nil, a definite state that callers can test.
  EXPECT_TRUE(moved.is_nil());
  // Builtin methods by name.
  Variant text("hello");
  EXPECT_EQ(text.call(GDX_NAME("length")).to_int(), 5);
  // call_checked hands the failure back in its result, so the error code can be read.
  const gdx::CallResult missing = text.call_checked(GDX_NAME("no_such_method"));
  EXPECT_EQ(missing.error.error, QGD_CALL_ERROR_INVALID_METHOD);
}

TEST(Values, StringsAndNames) {
  Harness h;
  const gdx::String s("grüße, 世界");
  EXPECT_EQ(s.utf8(), "grüße, 世界");
  // Length counts characters, not UTF-8 bytes: this text has 9 characters in 15 bytes.
  EXPECT_EQ(s.length(), 9);
  EXPECT_TRUE(gdx::String().empty());
  EXPECT_EQ(gdx::String("a"), gdx::String("a"));
  EXPECT_NE(gdx::String("a"), gdx::String("b"));
  const gdx::StringName n("node");
  EXPECT_EQ(n, gdx::StringName(gdx::String("node")));
  EXPECT_NE(n, gdx::StringName("other"));
  EXPECT_EQ(n.to_string().utf8(), "node");
  // Assigning to the copy must leave s alone; strings act as values, unlike the dictionaries and
  // arrays tested below.
  gdx::String copy = s;
  copy = gdx::String("changed");
  EXPECT_EQ(s.utf8(), "grüße, 世界");
}

TEST(Values, CachedNamesAreMadeOnceAndShared) {
  Harness h;
  // The address is kept to compare with another use of the macro in the threads below. Equal
  // addresses there mean the cache goes by the text, not by the place of use.
  const gdx::StringName *first = &GDX_NAME("cached_text");
  EXPECT_EQ(*first, gdx::StringName("cached_text"));
  std::vector<std::thread> threads;
  std::atomic<int> same{0};
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      // In this test "other_text" is first asked for here, so the threads may race to make it.
      for (int k = 0; k < 100; ++k)
        if (&GDX_NAME("cached_text") == first && GDX_NAME("other_text") == gdx::StringName("other_text"))
          ++same;
    });
  for (auto &t : threads) t.join();
  // 8 threads with 100 rounds each make 800; a single differing address or name lowers the count.
  EXPECT_EQ(same.load(), 800);
}

TEST(Values, DictionariesShareTheirStore) {
  Harness h;
  gdx::Dictionary a;
  a[Variant("k")] = Variant(1);
  gdx::Dictionary b = a;  // same store
  b[Variant("j")] = Variant(2);
  EXPECT_EQ(a.size(), 2);
  EXPECT_EQ(a.get(Variant("j")).to_int(), 2);
  gdx::Dictionary c = a.duplicate();
  c[Variant("only_c")] = Variant(3);
  EXPECT_FALSE(a.has(Variant("only_c")));
  // Through a Variant and back: still the same store.
  const gdx::Dictionary d = Variant(a).to_dictionary();
  // d is const, so the write goes through a copy, which must still reach the store of a.
  gdx::Dictionary via_d = d;
  via_d[Variant("via_d")] = Variant(true);
  EXPECT_TRUE(a.has(Variant("via_d")));
  // Keys: insertion order; a String and a StringName of one text are one key; 1 and 1.0 two.
  a[Variant(gdx::StringName("k"))] = Variant(10);
  EXPECT_EQ(a.get(Variant("k")).to_int(), 10);
  a[Variant(1)] = Variant("int");
  a[Variant(1.0)] = Variant("float");
  EXPECT_EQ(a.get(Variant(1)).to_string().utf8(), "int");
  const gdx::Array keys = a.keys();
  // The five keys are "k", "j", "via_d", 1 and 1.0. The StringName "k" replaced a value without
  // adding a key, and "only_c" went into the duplicate.
  ASSERT_EQ(keys.size(), 5);
  EXPECT_EQ(keys[0].to_string().utf8(), "k");
  EXPECT_EQ(keys[1].to_string().utf8(), "j");
  EXPECT_TRUE(a.erase(Variant("j")));
  EXPECT_FALSE(a.erase(Variant("j")));
  // Absent keys: asked, never indexed (the engine's const index reports an absent key as a bug).
  h.engine().clear_prints();
  EXPECT_FALSE(a.has(Variant("absent")));
  EXPECT_EQ(a.get(Variant("absent"), Variant(-1)).to_int(), -1);
  EXPECT_TRUE(a.get(Variant("absent")).is_nil());
  // find tells an absent key by a null pointer, whereas the nil from get could also be a stored
  // value.
  EXPECT_EQ(a.find(Variant("absent")), nullptr);
  // The streamed message is evaluated only when the check fails, so front() is never called on an
  // empty list.
  EXPECT_TRUE(h.engine().prints().empty()) << h.engine().prints().front().text();
  EXPECT_EQ(a.size(), 4) << "nothing was inserted";
  ASSERT_NE(a.find(Variant("k")), nullptr);
  EXPECT_EQ(a.find(Variant("k"))->to_int(), 10);
  a.clear();
  // b was copied from a and shares its store, so clearing a empties it too.
  EXPECT_EQ(b.size(), 0);
}

TEST(Values, ArraysShareAndTypedArraysCheck) {
  Harness h;
  gdx::Array a;
  a.push_back(Variant(1));
  gdx::Array b = a;
  b.append(Variant("two"));
  EXPECT_EQ(a.size(), 2);
  a[0] = Variant(5);
  EXPECT_EQ(b[0].to_int(), 5);
  EXPECT_TRUE(a.has(Variant("two")));
  // Reading past the end (index 9, size 2) gives nil.
  EXPECT_TRUE(a.get(9).is_nil());
  gdx::Array c = a.duplicate();
  c.clear();
  EXPECT_EQ(a.size(), 2);

  gdx::TypedArray<std::int64_t> ints;
  ints.push_back(Variant(1));
  h.engine().clear_prints();
  ints.push_back(Variant("no"));  // refused by the engine's element check
  // A refused push leaves the array as it was and prints one message; the caller gets no other
  // sign of it here.
  EXPECT_EQ(ints.size(), 1);
  EXPECT_EQ(h.engine().prints().size(), 1u);
  EXPECT_EQ(Variant(ints).call(GDX_NAME("is_typed")).booleanize(), true);
  // For object elements the array carries the class name as well, taken from the Ref's class.
  gdx::TypedArray<gdx::Ref<Counter>> counters;
  EXPECT_EQ(Variant(counters).call(GDX_NAME("get_typed_class_name")).to_string_name(),
            gdx::StringName("Counter"));
}

// A moved-from container holds no store until it is used again; then it is an empty store of
// its own, never the one it was moved into.
TEST(Values, MovedFromContainersAreEmptyStoresOfTheirOwn) {
  Harness h;
  gdx::Dictionary a;
  a[Variant("k")] = Variant(1);
  gdx::Dictionary b = std::move(a);
  EXPECT_EQ(b.size(), 1);
  EXPECT_EQ(a.size(), 0);  // NOLINT(bugprone-use-after-move): the state after a move is the point
  a[Variant("j")] = Variant(2);
  EXPECT_FALSE(b.has(Variant("j")));
  gdx::Dictionary c = std::move(b);
  // A moved-from dictionary still converts to a dictionary, not to nil.
  const Variant as_value(b);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(as_value.type(), QGD_TYPE_DICTIONARY);
  EXPECT_EQ(as_value.to_dictionary().size(), 0);
  // b must get its new store before the copy is made; otherwise the two would each make their own
  // and "s" would not show up in b.
  gdx::Dictionary shares = b;  // NOLINT(bugprone-use-after-move): a copy shares the new store
  shares[Variant("s")] = Variant(3);
  EXPECT_TRUE(b.has(Variant("s")));
  EXPECT_TRUE(c.has(Variant("k")));
  gdx::Dictionary d = std::move(c);
  // After the round trip c holds "k" again and d is the empty one.
  c = std::move(d);  // back into the moved-from value
  EXPECT_TRUE(c.has(Variant("k")));
  EXPECT_EQ(d.size(), 0);  // NOLINT(bugprone-use-after-move)

  gdx::Array list;
  list.push_back(Variant(1));
  gdx::Array moved = std::move(list);
  EXPECT_EQ(list.size(), 0);  // NOLINT(bugprone-use-after-move)
  list.push_back(Variant(2));
  ASSERT_EQ(moved.size(), 1);
  EXPECT_EQ(moved[0].to_int(), 1);
  EXPECT_EQ(list[0].to_int(), 2);
  // std::swap moves through a temporary, so both arrays are assigned to while moved-from.
  std::swap(list, moved);
  EXPECT_EQ(list[0].to_int(), 1);
  EXPECT_TRUE(h.engine().prints().empty());
}

TEST(Values, PackedBytes) {
  Harness h;
  const std::uint8_t raw[] = {1, 2, 3};
  gdx::PackedByteArray bytes = gdx::PackedByteArray::from_bytes(raw, 3);
  EXPECT_EQ(bytes.size(), 3);
  EXPECT_EQ(bytes[2], 3);
  gdx::PackedByteArray copy = bytes;
  // Writing through data() must not reach storage that bytes still uses.
  copy.data()[0] = 9;  // a value type: the original keeps its bytes
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(copy[0], 9);
  bytes.resize(5);
  EXPECT_EQ(bytes.size(), 5);
  EXPECT_EQ(Variant(bytes).try_as<gdx::PackedByteArray>()->size(), 5);
}

TEST(Format, ReplacesPlaceholdersInOrder) {
  // The table needs no engine, so it runs before the Harness is made.
  struct Case {
    std::string got;
    const char *want;
  };
  // Doubled braces give literal ones, a placeholder without an argument stays as text, and the
  // largest 64-bit unsigned value would print as -1 if it passed through a signed type.
  const Case cases[] = {
      {gdx::format("{} could not start ({})", "Worker", 22), "Worker could not start (22)"},
      {gdx::format("{} {} {}", true, -5, 2.5), "true -5 2.5"},
      {gdx::format("{{}} {}", std::string("x")), "{} x"},
      {gdx::format("{} and {}", std::string_view("one")), "one and {}"},
      {gdx::format("id '{}'", gdx::ObjectId(42)), "id '42'"},
      {gdx::format("{}", std::uint64_t{18446744073709551615u}), "18446744073709551615"},
      {gdx::format("no args"), "no args"},
  };
  for (const Case &c : cases) EXPECT_EQ(c.got, c.want);
  // The engine's own string types need a live engine, so it starts only for this last check.
  Harness h;
  EXPECT_EQ(gdx::format("{}/{}/{}", gdx::String("s"), gdx::StringName("n"), Variant(3)), "s/n/3");
}

}  // namespace
}  // namespace bt
