// Arrays and Dictionaries: shared stores, duplication, insertion order, typed arrays with the
// engine's refusals, and their builtin methods through variant_call.
#include "host_test_support.h"

namespace {

using host_test::FakeEngineTest;
using host_test::print_texts;
using qjhost::Value;

// Value is a handle: copying it, as shared does, adds a holder of the same store, while duplicate
// makes a new store. The nested array tells the two kinds of duplicate apart.
TEST_F(FakeEngineTest, DictionaryCopiesShareOneStoreAndDuplicatesDoNot) {
  Value a = Value::dictionary();
  Value nested = Value::array();
  a.set(Value("list"), nested);
  Value shared = a;
  shared.set(Value("x"), Value(1));
  EXPECT_TRUE(a.has(Value("x")));
  EXPECT_TRUE(a.same_store(shared));

  // Without an argument duplicate is shallow, and true makes it deep. Both are taken after "x" is
  // set, so the later "y" tests only whether the stores are separate.
  Value shallow = engine.call_ok(a, "duplicate");
  Value deep = engine.call_ok(a, "duplicate", {Value(true)});
  shallow.set(Value("y"), Value(2));
  EXPECT_FALSE(a.has(Value("y")));
  EXPECT_TRUE(shallow.get(Value("list")).same_store(nested)) << "a shallow copy shares nested containers";
  EXPECT_FALSE(deep.get(Value("list")).same_store(nested)) << "a deep copy copies them";

  // Through the C boundary too: the copy constructor (index 1) shares the store.
  alignas(8) unsigned char storage[QGD_DICTIONARY_SIZE];
  // storage is raw bytes, so the engine has to construct a Dictionary in it from the Variant.
  // Nothing destroys it automatically, which is why the test ends with one ptr_destructor call for
  // copy and one for storage.
  fake::api().to_type_ctor(QGD_TYPE_DICTIONARY)(storage, a.raw());
  qgd_const_type_ptr args[] = {storage};
  alignas(8) unsigned char copy[QGD_DICTIONARY_SIZE];
  fake::api().ptr_constructor(QGD_TYPE_DICTIONARY, 1)(copy, args);
  // The key is not in the dictionary yet, and the non-const index still gives a slot to write to.
  // The 7 written through copy is then read through a, which shows that a, storage and copy share
  // one store.
  Value key("from_c");
  *static_cast<qjhost::Value *>(fake::api().dictionary_operator_index(copy, key.raw())) = Value(7);
  EXPECT_EQ(a.get(key).as_int(), 7);
  fake::api().ptr_destructor(QGD_TYPE_DICTIONARY)(copy);
  fake::api().ptr_destructor(QGD_TYPE_DICTIONARY)(storage);
}

// A missing key read through the engine's const index (Dictionary::operator[] const) prints the
// engine's bug report and returns one shared nil; presence is asked with variant_has_key.
TEST_F(FakeEngineTest, ConstIndexOfAnAbsentKeyReportsAndGivesOneSharedNilAndKeyedLookupsAsk) {
  Value d = Value::dictionary();
  d.set(Value("here"), Value(3));
  alignas(8) unsigned char storage[QGD_DICTIONARY_SIZE];
  fake::api().to_type_ctor(QGD_TYPE_DICTIONARY)(storage, d.raw());
  const Value present("here"), absent("absent"), other("other");
  // A present key gives a pointer to the stored value and prints nothing, so the reports checked
  // further down can come only from the two absent keys.
  const auto *found =
      static_cast<const Value *>(fake::api().dictionary_operator_index_const(storage, present.raw()));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->as_int(), 3);
  EXPECT_TRUE(print_texts(engine).empty());

  // Two different absent keys are read so that equal pointers show the nil does not depend on the
  // key.
  qgd_variant_ptr first = fake::api().dictionary_operator_index_const(storage, absent.raw());
  qgd_variant_ptr second = fake::api().dictionary_operator_index_const(storage, other.raw());
  ASSERT_NE(first, nullptr) << "never null";
  EXPECT_EQ(first, second) << "one shared nil";
  EXPECT_TRUE(static_cast<const Value *>(first)->is_nil());
  const std::string bug =
      "Bug: Dictionary::operator[] used when there was no value for the given key, please report.";
  // Two reads give two reports; a repeat is not suppressed.
  EXPECT_EQ(print_texts(engine), (std::vector<std::string>{bug, bug}));
  EXPECT_FALSE(d.has(absent)) << "nothing is inserted";
  fake::api().ptr_destructor(QGD_TYPE_DICTIONARY)(storage);

  // The has field is the answer expected from variant_has_key, while valid and value are what
  // variant_get_keyed should give for the same self and key.
  struct Keyed {
    Value self;
    Value key;
    bool has;
    bool valid;
    std::int64_t value;
  };
  // The rows differ in what fails. An absent key in a dictionary is a valid question with the
  // answer no, but an invalid read; on the int 5 both the question and the read are invalid.
  const Keyed cases[] = {
      {d, present, true, true, 3},
      {d, absent, false, false, 0},
      {Value(5), present, false, false, 0},
  };
  // The two bug reports printed above have to go first, or the check for no prints after the loop
  // would fail.
  engine.clear_prints();
  for (const Keyed &c : cases) {
    SCOPED_TRACE(c.self.to_string() + "[" + c.key.to_string() + "]");
    // Starting at 2, which counts as true, makes the Value(5) row fail unless variant_has_key
    // really writes false.
    qgd_bool valid = 2;
    EXPECT_EQ(fake::api().variant_has_key(c.self.raw(), c.key.raw(), &valid) != 0, c.has);
    // Here valid says only whether self can be asked for keys, so it is true for the absent key
    // too. The same variable is then reused for variant_get_keyed, where that row must turn false.
    EXPECT_EQ(valid != 0, c.self.type() == QGD_TYPE_DICTIONARY);
    alignas(8) unsigned char out[QGD_VARIANT_SIZE];
    // out starts as raw bytes and is read as a Value even when the lookup is invalid, so the call
    // must construct a Variant in it on failure too. Its as_int is then 0.
    fake::api().variant_get_keyed(c.self.raw(), c.key.raw(), out, &valid);
    EXPECT_EQ(valid != 0, c.valid);
    EXPECT_EQ(reinterpret_cast<Value *>(out)->as_int(), c.value);
    // The buffer is a byte array, so the Value built in it needs an explicit destructor call on
    // each pass of the loop.
    reinterpret_cast<Value *>(out)->~Value();
  }
  EXPECT_TRUE(print_texts(engine).empty());
}

TEST_F(FakeEngineTest, DictionaryKeepsInsertionOrderAndReinsertedKeysGoLast) {
  Value d = Value::dictionary();
  for (const char *k : {"c", "a", "b"}) d.set(Value(k), Value(1));
  EXPECT_TRUE(engine.call_ok(d, "erase", {Value("c")}).as_bool());
  // The result tells whether a key was removed, so erasing "c" a second time gives false.
  EXPECT_FALSE(engine.call_ok(d, "erase", {Value("c")}).as_bool());
  // "c" was inserted first, but erasing it gave up its place. Setting it again appends it, so the
  // keys read a, b, c and the values 1, 1, 2.
  d.set(Value("c"), Value(2));
  EXPECT_EQ(engine.call_ok(d, "keys").to_string(), "[\"a\", \"b\", \"c\"]");
  EXPECT_EQ(engine.call_ok(d, "values").to_string(), "[1, 1, 2]");
  // The default 9 is returned but not stored, as the size of 3 on the next line confirms.
  EXPECT_EQ(engine.call_ok(d, "get", {Value("zz"), Value(9)}).as_int(), 9);
  EXPECT_EQ(engine.call_ok(d, "size").as_int(), 3);

  Value other = Value::dictionary();
  other.set(Value("a"), Value(5));
  other.set(Value("d"), Value(6));
  // Both dictionaries have "a", with 1 in d and 5 in other. The first merge leaves 1 in place, and
  // the second, with true, replaces it by 5.
  engine.call_ok(d, "merge", {other});
  EXPECT_EQ(d.get(Value("a")).as_int(), 1) << "merge keeps existing keys unless told to overwrite";
  engine.call_ok(d, "merge", {other, Value(true)});
  EXPECT_EQ(d.get(Value("a")).as_int(), 5);
  engine.call_ok(d, "clear");
  EXPECT_TRUE(engine.call_ok(d, "is_empty").as_bool());
}

TEST_F(FakeEngineTest, ArrayMethodsFollowTheEngine) {
  Value a = Value::array();
  for (int i : {1, 2, 3, 2}) engine.call_ok(a, "push_back", {Value(i)});
  EXPECT_EQ(engine.call_ok(a, "find", {Value(2)}).as_int(), 1);
  // The second argument is the index to start from. In [1, 2, 3, 2] a search for 2 finds index 1
  // from the start and index 3 from index 2.
  EXPECT_EQ(engine.call_ok(a, "find", {Value(2), Value(2)}).as_int(), 3);
  EXPECT_TRUE(engine.call_ok(a, "has", {Value(3)}).as_bool());
  EXPECT_FALSE(engine.call_ok(a, "has", {Value(3.0)}).as_bool()) << "1 and 1.0 are different elements";
  // erase takes a value, not an index, and removes only the first match, so [1, 2, 3, 2] becomes
  // [1, 3, 2].
  engine.call_ok(a, "erase", {Value(2)});
  EXPECT_EQ(a.to_string(), "[1, 3, 2]");
  EXPECT_EQ(engine.call_ok(a, "pop_back").as_int(), 2);
  EXPECT_EQ(engine.call_ok(a, "pop_front").as_int(), 1);
  EXPECT_EQ(engine.call_ok(a, "front").as_int(), 3);
  // The result 0 is the success code, not the new size. The array held only 3 at this point, and
  // the two added places are filled with null.
  EXPECT_EQ(engine.call_ok(a, "resize", {Value(3)}).as_int(), 0);
  EXPECT_EQ(a.to_string(), "[3, <null>, <null>]");
  engine.call_ok(a, "clear");
  EXPECT_TRUE(engine.call_ok(a, "pop_back").is_nil()) << "pop on empty is quiet";
  EXPECT_TRUE(engine.call_ok(a, "back").is_nil());
  // pop_back and back were both called on the empty array, so a count of one means that only back
  // reported it.
  EXPECT_EQ(print_texts(engine, "Can't take value from empty array.").size(), 1u);

  // engine.call hands back the error for inspection. The string "3" is not converted to an int,
  // and the expected field names the type that was wanted.
  qjhost::CallResult wrong = engine.call(a, "resize", {Value("3")});
  EXPECT_EQ(wrong.error.error, QGD_CALL_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(wrong.error.expected, QGD_TYPE_INT);
  EXPECT_EQ(engine.call(a, "size", {Value(1)}).error.error, QGD_CALL_ERROR_TOO_MANY_ARGUMENTS);
  EXPECT_EQ(engine.call(a, "no_such_method").error.error, QGD_CALL_ERROR_INVALID_METHOD);
}

TEST_F(FakeEngineTest, TypedArraysCheckAndConvertElements) {
  Value floats = Value::typed_array(QGD_TYPE_FLOAT);
  floats.push_back(Value(2));
  EXPECT_EQ(floats.at(0).type(), QGD_TYPE_FLOAT) << "an int becomes a float";
  // A String cannot become a float, so the push is refused with a printed error and the size stays
  // at 1.
  floats.push_back(Value("x"));
  EXPECT_EQ(floats.size(), 1u) << "a refused element is not stored";
  EXPECT_EQ(
      print_texts(engine,
                  "Attempted to push_back a variable of type 'String' into a TypedArray of type 'float'.")
          .size(),
      1u);

  Value names = Value::typed_array(QGD_TYPE_STRING_NAME);
  names.push_back(Value("text"));
  EXPECT_EQ(names.at(0).type(), QGD_TYPE_STRING_NAME);

  Value counters = Value::typed_array(QGD_TYPE_OBJECT, "FakeCounter");
  // The class name is a base class check: a FakeChild is accepted into an array of FakeCounter,
  // while the FakeObject below is refused. The final size of 2 counts the child and the null.
  counters.push_back(engine.instantiate("FakeChild"));
  counters.push_back(Value());  // null is fine for objects
  Value object = engine.instantiate("FakeObject");
  counters.push_back(object);
  EXPECT_EQ(counters.size(), 2u);
  EXPECT_EQ(print_texts(engine,
                        "an object of type 'FakeObject' into a TypedArray, which does not inherit from "
                        "'FakeCounter'.")
                .size(),
            1u);
  // The refused push stored nothing, so the test still has to free this object itself.
  engine.free(object);

  EXPECT_TRUE(engine.call_ok(counters, "is_typed").as_bool());
  EXPECT_EQ(engine.call_ok(counters, "get_typed_builtin").as_int(), QGD_TYPE_OBJECT);
  EXPECT_EQ(engine.call_ok(counters, "get_typed_class_name").as_string(), "FakeCounter");
}

TEST_F(FakeEngineTest, SetTypedWorksOnlyOnAnEmptyArrayWithOneUser) {
  // make builds the array inside the loop, so a is its only holder. A ready Value in the table
  // would share its store with a and bring in the refusal for a second user.
  struct Case {
    const char *what;
    std::function<Value()> make;
    const char *error;
  };
  const Case cases[] = {
      {"non-empty",
       [] {
         Value a = Value::array();
         a.push_back(Value(1));
         return a;
       },
       "Type can only be set when array is empty."},
      {"already typed", [] { return Value::typed_array(QGD_TYPE_INT); }, "Type can only be set once."},
  };
  for (const Case &c : cases) {
    engine.clear_prints();
    Value a = c.make();
    // The Array inside the Variant (its payload, at offset 8): still a single user.
    void *in_place = static_cast<unsigned char *>(a.raw()) + 8;
    fake::api().array_set_typed(in_place, QGD_TYPE_STRING, nullptr, Value().raw());
    EXPECT_EQ(print_texts(engine, c.error).size(), 1u) << c.what;
  }
  // A second holder of the store (the storage copy above) also refuses.
  engine.clear_prints();
  // This array is empty and untyped, so neither refusal from the table applies and only the number
  // of holders can cause the error.
  Value a = Value::array();
  alignas(8) unsigned char storage[QGD_ARRAY_SIZE];
  fake::api().to_type_ctor(QGD_TYPE_ARRAY)(storage, a.raw());
  fake::api().array_set_typed(storage, QGD_TYPE_STRING, nullptr, Value().raw());
  EXPECT_EQ(print_texts(engine, "Type can only be set when array has no more than one user.").size(), 1u);
  fake::api().ptr_destructor(QGD_TYPE_ARRAY)(storage);
}

TEST_F(FakeEngineTest, TypedArrayConstructorFiltersTheBaseArray) {
  Value base = Value::array();
  base.push_back(Value(1));
  base.push_back(Value("no"));
  alignas(8) unsigned char base_storage[QGD_ARRAY_SIZE];
  fake::api().to_type_ctor(QGD_TYPE_ARRAY)(base_storage, base.raw());
  // Constructor arguments are passed by address, and the element type is read as a 64-bit integer,
  // so it needs a variable of that width.
  std::int64_t type = QGD_TYPE_INT;
  fake::Name no_class("");
  Value no_script;
  qgd_const_type_ptr args[] = {base_storage, &type, no_class.ptr(), no_script.raw()};
  alignas(8) unsigned char typed[QGD_ARRAY_SIZE];
  // Constructor 2 takes the base array, element type, class name and script, in that order.
  fake::api().ptr_constructor(QGD_TYPE_ARRAY, 2)(typed, args);
  Value result;
  // result already holds a live nil, and the next call constructs over its bytes. Destroying the
  // nil first leaves raw storage, and the destructor of result later cleans up the new content.
  result.~Value();
  fake::api().from_type_ctor(QGD_TYPE_ARRAY)(result.raw(), typed);
  fake::api().ptr_destructor(QGD_TYPE_ARRAY)(typed);
  fake::api().ptr_destructor(QGD_TYPE_ARRAY)(base_storage);
  // From [1, "no"] only the 1 fits an int array; the String is dropped instead of making the
  // constructor fail.
  EXPECT_EQ(result.to_string(), "[1]");
  EXPECT_EQ(engine.call_ok(result, "get_typed_builtin").as_int(), QGD_TYPE_INT);
}

TEST_F(FakeEngineTest, ArrayIndexGivesTheElementOrNull) {
  Value a = Value::array();
  a.push_back(Value(1));
  alignas(8) unsigned char storage[QGD_ARRAY_SIZE];
  fake::api().to_type_ctor(QGD_TYPE_ARRAY)(storage, a.raw());
  // The pointer leads into the shared store, so assigning 5 through it changes what a reads at
  // index 0.
  auto *first = static_cast<Value *>(fake::api().array_operator_index(storage, 0));
  ASSERT_NE(first, nullptr);
  *first = Value(5);
  EXPECT_EQ(a.at(0).as_int(), 5);
  // With one element only index 0 exists. One past the end gives null, and -1 does not count from
  // the back.
  EXPECT_EQ(fake::api().array_operator_index(storage, 1), nullptr);
  EXPECT_EQ(fake::api().array_operator_index(storage, -1), nullptr);
  fake::api().ptr_destructor(QGD_TYPE_ARRAY)(storage);
}

TEST_F(FakeEngineTest, PackedBytesCopyOnWrite) {
  const std::uint8_t bytes[] = {1, 2, 3};
  Value a = Value::packed_bytes(bytes);
  alignas(8) unsigned char storage[QGD_PACKED_ARRAY_SIZE];
  fake::api().to_type_ctor(QGD_TYPE_PACKED_BYTE_ARRAY)(storage, a.raw());
  *fake::api().packed_byte_array_operator_index(storage, 0) = 9;
  // Packed arrays differ from Array here: asking for a writable element separates storage from a,
  // so a keeps 1 while storage holds 9.
  EXPECT_EQ(a.as_bytes()[0], 1) << "writing through a copy does not change the original";
  EXPECT_EQ(fake::api().packed_byte_array_operator_index(storage, 3), nullptr);
  Value changed;
  changed.~Value();
  fake::api().from_type_ctor(QGD_TYPE_PACKED_BYTE_ARRAY)(changed.raw(), storage);
  fake::api().ptr_destructor(QGD_TYPE_PACKED_BYTE_ARRAY)(storage);
  // The written 9 travels back into a new Value, giving {9, 2, 3}, which shows that the write
  // reached storage and was not lost.
  EXPECT_EQ(changed.as_bytes(), (std::vector<std::uint8_t>{9, 2, 3}));
  EXPECT_EQ(engine.call_ok(changed, "size").as_int(), 3);
}

}  // namespace
