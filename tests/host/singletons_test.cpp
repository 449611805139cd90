// The Engine singleton: registering, removing and reading singletons with the engine's texts,
// global_get_singleton, is_editor_hint and the frame counter.
#include "host_test_support.h"

namespace {

using host_test::FakeEngineTest;
using host_test::print_texts;
using qjhost::Value;

// One engine call and what it must return and print. The rows share one engine and run in
// sequence, so a later row can rest on an earlier one: "twice" fails because "register" came
// first, and "gone" follows "remove".
struct SingletonCase {
  const char *what;
  const char *method;
  std::vector<Value> args;
  std::string result;  // str() of the return
  std::string error;   // the one print expected, or empty
};

TEST_F(FakeEngineTest, SingletonMethodsAndTheirErrors) {
  // Kept for the whole table: "get" must return an object that prints just as this one does.
  Value object = engine.instantiate("FakeObject");
  Value e = engine.singleton("Engine");
  const SingletonCase cases[] = {
      {"register", "register_singleton", {Value("Mine"), object}, "<null>", ""},
      {"has", "has_singleton", {Value("Mine")}, "true", ""},
      {"get", "get_singleton", {Value("Mine")}, object.to_string(), ""},
      {"list",
       "get_singleton_list",
       {},
       "[\"Performance\", \"Engine\", \"Time\", \"ClassDB\", \"WorkerThreadPool\", \"ProjectSettings\", "
       "\"RenderingServer\", \"Mine\"]",
       ""},
      {"twice",
       "register_singleton",
       {Value("Mine"), object},
       "<null>",
       "Singleton already registered: 'Mine'."},
      {"bad name",
       "register_singleton",
       {Value("1bad"), object},
       "<null>",
       "Singleton name is not a valid identifier: '1bad'."},
      {"unknown get",
       "get_singleton",
       {Value("Nope")},
       "<Object#null>",
       "Failed to retrieve non-existent singleton 'Nope'."},
      {"unknown has", "has_singleton", {Value("Nope")}, "false", ""},
      {"remove unknown",
       "unregister_singleton",
       {Value("Nope")},
       "<null>",
       "Attempt to remove unregistered singleton: 'Nope'."},
      {"remove built-in",
       "unregister_singleton",
       {Value("Engine")},
       "<null>",
       "Attempt to remove non-user created singleton: 'Engine'."},
      {"remove", "unregister_singleton", {Value("Mine")}, "<null>", ""},
      {"gone", "has_singleton", {Value("Mine")}, "false", ""},
      {"editor hint", "is_editor_hint", {}, "false", ""},
  };
  for (const SingletonCase &c : cases) {
    // Clearing first ties the print check below to this row alone.
    engine.clear_prints();
    EXPECT_EQ(engine.call_ok(e, c.method, c.args).to_string(), c.result) << c.what;
    std::vector<std::string> expected;
    // The whole print list is compared, so an empty error asserts silence and a second, unexpected
    // print also fails the row.
    if (!c.error.empty()) expected.push_back(c.error);
    EXPECT_EQ(print_texts(engine), expected) << c.what;
  }
  // Freed after the "remove" row, so "Mine" is out of the registry before its object dies.
  engine.free(object);
}

TEST_F(FakeEngineTest, GlobalGetSingletonPrintsForUnknownNames) {
  fake::Name engine_name("Engine"), nope("Nope");
  EXPECT_NE(fake::api().global_get_singleton(engine_name.ptr()), nullptr);
  EXPECT_EQ(fake::api().global_get_singleton(nope.ptr()), nullptr);
  // A single text for two lookups also proves that finding "Engine" printed nothing.
  EXPECT_EQ(print_texts(engine),
            std::vector<std::string>{"Failed to retrieve non-existent singleton 'Nope'."});
  // These go through the host's own accessors, after the print check, so what they print is not
  // tested.
  EXPECT_TRUE(engine.has_singleton("ClassDB"));
  EXPECT_TRUE(engine.singleton("Nope").is_nil());
}

TEST_F(FakeEngineTest, ProcessFramesAndMainLoop) {
  Value e = engine.singleton("Engine");
  EXPECT_EQ(engine.call_ok(e, "get_main_loop").object_alive(), false) << "no main loop before startup";
  // Three frames from zero must show as 3 in both the script's and the host's counter; a main loop
  // exists afterwards.
  engine.frames(3);
  EXPECT_EQ(engine.call_ok(e, "get_process_frames").as_int(), 3);
  EXPECT_EQ(engine.frame_count(), 3u);
  EXPECT_EQ(engine.call_ok(engine.call_ok(e, "get_main_loop"), "get_class").as_string(), "SceneTree");
}

TEST(EditorHint, IsTrueOnlyInTheEditor) {
  // A plain TEST has no fixture to prepare an engine, so the fake is reset and the engine loaded
  // by hand, to be initialized in editor mode.
  host_test::reset_fake();
  qjhost::Engine engine;
  ASSERT_TRUE(engine.load_entry(&fake_extension_init));
  engine.initialize(qjhost::InitMode::Editor);
  EXPECT_TRUE(engine.call_ok(engine.singleton("Engine"), "is_editor_hint").as_bool());
}

}  // namespace
