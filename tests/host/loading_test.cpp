// Loading and the lifecycle: the .gdextension file and its refusals, the entry's result, the
// initialization sequences and their reverse, documentation, main-loop callbacks, and what
// the Engine's destructor does.
#include <filesystem>
#include <fstream>

#include "host_test_support.h"

namespace {

using host_test::print_texts;
using host_test::reset_fake;
using qjhost::Engine;
using qjhost::InitMode;
using qjhost::Value;

// A .gdextension file in a fresh directory, pointing at the built fake library.
std::string write_gdextension(const std::string &body, const std::string &name) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("qjhost_" + name);
  std::filesystem::create_directories(dir);
  const std::filesystem::path file = dir / "fake.gdextension";
  // The temporary stream is flushed and closed at the end of this statement, so the file is
  // complete before its path is returned. Opening it this way truncates, so a file left in the
  // same directory by an earlier run is replaced.
  std::ofstream(file) << body;
  return file.string();
}

// The entry and minimum are put in quotes here without escaping, while the libraries text goes in
// as it stands, so a caller must pass whole lines with their own quotes and line ends.
std::string config(const std::string &entry, const std::string &minimum, const std::string &libraries) {
  return "[configuration]\nentry_symbol = \"" + entry + "\"\ncompatibility_minimum = \"" + minimum +
         "\"\n\n[libraries]\n" + libraries;
}

const std::string kPlatform = QJ_FAKE_PLATFORM;  // "linux" or "windows"
// Built from kPlatform during static initialization, which follows the order of definition within
// a file, so it must stay below that line.
const std::string kLibrary = kPlatform + ".x86_64 = \"" + QJ_FAKE_LIBRARY + "\"\n";

// Reads the log through a method of the loaded library, since fake::events() in this test binary
// looks at a different copy. Making the object may itself add entries, so callers should rely on
// the start of the list and not on its length.
std::vector<std::string> fake_events_of(Engine &engine) {
  Value object = engine.instantiate("FakeObject");
  Value events = engine.call_ok(object, "events");
  engine.free(object);
  std::vector<std::string> out;
  for (std::size_t i = 0; i < events.size(); ++i) out.push_back(events.at(i).as_string());
  return out;
}

TEST(Loading, TheGdextensionFileLoadsTheLibraryThroughItsEntrySymbol) {
  Engine engine;
  ASSERT_TRUE(engine.load_extension(QJ_FAKE_PROJECT "/fake.gdextension", QJ_FAKE_PROJECT));
  engine.initialize();
  EXPECT_TRUE(engine.class_exists("FakeCounter"));
  // The library's own copy of the fake kept its own log.
  std::vector<std::string> events = fake_events_of(engine);
  // Stops the test here if the log is too short, since the next checks index the first two entries
  // directly.
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0], "entry");
  EXPECT_EQ(events[1], "init:0") << "a first load starts at CORE, whatever the minimum level";
  Value counter = engine.instantiate("FakeCounter");
  EXPECT_EQ(engine.call_ok(counter, "add", {Value(4)}).as_int(), 4);
}

// One row of the table below: a label for failures, the whole file text, and the text that exactly
// one captured print must match.
struct RefusedFile {
  const char *what;
  std::string body;
  std::string error;
};

TEST(Loading, RefusedFilesAndEntriesLeaveNothingLoaded) {
  // The first five rows start from the same shape of file and spoil one thing. 4.6 gets past the
  // version check in the other rows, while 4.7 is refused by it. The last row has neither an entry
  // symbol nor a libraries section, and the entry symbol is the one reported.
  const RefusedFile cases[] = {
      {"entry returns false", config("fake_extension_init_refuse", "4.6", kLibrary),
       "GDExtension initialization function 'fake_extension_init_refuse' returned an error."},
      {"too new", config("fake_extension_init", "4.7", kLibrary),
       "GDExtension only compatible with Godot version 4.7"},
      {"missing symbol", config("no_such_entry", "4.6", kLibrary),
       "GDExtension entry point 'no_such_entry' not found"},
      {"missing library",
       config("fake_extension_init", "4.6", kPlatform + ".x86_64 = \"res://nowhere.so\"\n"),
       "Can't open dynamic library"},
      {"no library for this platform", config("fake_extension_init", "4.6", "macos = \"x.framework\"\n"),
       "No GDExtension library found for current OS and architecture"},
      {"no entry symbol", "[configuration]\ncompatibility_minimum = \"4.6\"\n",
       "must contain a \"configuration/entry_symbol\" key"},
  };
  int n = 0;
  for (const RefusedFile &c : cases) {
    // A new Engine for each row keeps the prints and classes of one refusal out of the counts for
    // the next. The counter gives each row its own directory, refused0 to refused5.
    Engine engine;
    const std::string path = write_gdextension(c.body, "refused" + std::to_string(n++));
    EXPECT_FALSE(engine.load_extension(path, std::filesystem::path(path).parent_path().string())) << c.what;
    EXPECT_EQ(print_texts(engine, c.error).size(), 1u) << c.what;
    // Running the levels after the refusal shows that nothing was kept for later. initialized()
    // stays false even though the engine has just been initialized, so it speaks for the loaded
    // extension and not for the engine's own level.
    engine.initialize();
    EXPECT_FALSE(engine.class_exists("FakeCounter")) << c.what;
    EXPECT_FALSE(engine.initialized(QGD_INIT_SCENE)) << c.what;
  }
}

TEST(Loading, DebugLibrariesArePreferredAndResPathsMapToTheProject) {
  Engine engine;
  const std::filesystem::path project = std::filesystem::path(QJ_FAKE_LIBRARY).parent_path().parent_path();
  // The plain key comes first and names a file that does not exist, so the load can succeed only
  // if the debug key wins over it.
  const std::string libraries = kPlatform + ".x86_64 = \"res://missing.so\"\n" + kPlatform +
                                ".debug.x86_64 = \"res://" +
                                std::filesystem::path(QJ_FAKE_LIBRARY).parent_path().filename().string() +
                                "/" + std::filesystem::path(QJ_FAKE_LIBRARY).filename().string() + "\"\n";
  const std::string path = write_gdextension(config("fake_extension_init", "4.5", libraries), "debug");
  EXPECT_TRUE(engine.load_extension(path, project.string()));
}

// The minimum is the level the fake library asks for, and init is the exact list of level events
// expected for that mode.
struct Sequence {
  const char *what;
  InitMode mode;
  qgd_init_level minimum;
  std::vector<std::string> init;
};

TEST(Lifecycle, InitializationSequencesAndTheirReverse) {
  // The minimum makes no difference in Game mode, where both rows run 0 to 2. In SceneFirst it
  // sets the starting point: SCENE gives level 2 alone, SERVERS gives 1 and then 2.
  const Sequence cases[] = {
      {"game", InitMode::Game, QGD_INIT_SCENE, {"init:0", "init:1", "init:2"}},
      {"game from core", InitMode::Game, QGD_INIT_CORE, {"init:0", "init:1", "init:2"}},
      {"editor", InitMode::Editor, QGD_INIT_SCENE, {"init:0", "init:1", "init:2", "init:3"}},
      {"scene first", InitMode::SceneFirst, QGD_INIT_SCENE, {"init:2"}},
      {"scene first from servers", InitMode::SceneFirst, QGD_INIT_SERVERS, {"init:1", "init:2"}},
  };
  for (const Sequence &c : cases) {
    reset_fake();
    // Set after the reset and before the entry runs, so that each row loads with its own minimum.
    fake::config().minimum_level = c.minimum;
    Engine engine;
    ASSERT_TRUE(engine.load_entry(&fake_extension_init));
    engine.initialize(c.mode);
    EXPECT_EQ(fake::events_with("init:"), c.init) << c.what;
    EXPECT_TRUE(engine.initialized(QGD_INIT_SCENE)) << c.what;
    engine.deinitialize();
    std::vector<std::string> reverse;
    // Turns the expected list around and renames it: init:0, init:1, init:2 becomes deinit:2,
    // deinit:1, deinit:0.
    for (auto it = c.init.rbegin(); it != c.init.rend(); ++it) reverse.push_back("de" + *it);
    EXPECT_EQ(fake::events_with("deinit:"), reverse) << c.what;
    EXPECT_FALSE(engine.initialized(QGD_INIT_SCENE)) << c.what;
  }
}

TEST(Lifecycle, EditorLevelLoadsDocumentationInOrder) {
  reset_fake();
  Engine engine;
  ASSERT_TRUE(engine.load_entry(&fake_extension_init));
  // Editor is the mode that goes on to level 3 in the sequence table above; Game stops at 2.
  engine.initialize(InitMode::Editor);
  const std::vector<std::string> docs = engine.docs();
  // One document is expected per registered class, and the first must describe FakeCounter.
  ASSERT_EQ(docs.size(), engine.registered_classes().size());
  EXPECT_NE(docs.front().find("<class name=\"FakeCounter\""), std::string::npos);
}

TEST(Lifecycle, MainLoopCallbacksRunAroundTheFrames) {
  reset_fake();
  {
    Engine engine;
    ASSERT_TRUE(engine.load_entry(&fake_extension_init));
    engine.initialize();
    engine.frames(2);  // starts up first
    engine.shutdown();
    // These checks stay inside the scope because the Engine's destructor deinitializes the library
    // and adds more events. After that, shutdown would no longer be the last entry.
    EXPECT_EQ(fake::events_with("startup").size(), 1u);
    EXPECT_EQ(fake::events_with("frame:"), (std::vector<std::string>{"frame:0", "frame:1"}));
    EXPECT_EQ(fake::events().back(), "shutdown");
  }
}

TEST(Lifecycle, AStartupForALateLibraryComesAfterAllItsLevels) {
  // Initialized after startup: the callback follows the last level, not its registration at CORE.
  reset_fake();
  {
    Engine engine;
    engine.startup();
    ASSERT_TRUE(engine.load_entry(&fake_extension_init));
    engine.initialize();
    EXPECT_EQ(fake::events_with("startup").size(), 1u);
    EXPECT_EQ(fake::events().back(), "startup") << "after init:2";
    // The startup callback does not use up a frame: frames still arrive afterwards, and the
    // predicate ends the run once three have been logged.
    EXPECT_TRUE(engine.frames_until([] { return fake::events_with("frame:").size() >= 3; }));
  }
  // Loaded into a running engine: every level up to the engine's, then startup.
  reset_fake();
  // The first Engine has been destroyed by now, so its shutdown and deinit events cannot land in
  // the log that was just reset. This one passes its levels with nothing loaded, which leaves
  // load_entry() to run them all for the library.
  Engine engine;
  engine.initialize();
  engine.startup();
  ASSERT_TRUE(engine.load_entry(&fake_extension_init));
  const std::vector<std::string> events = fake::events();
  // Looks at the last four events, so whatever the entry logged before its levels does not matter.
  const std::vector<std::string> tail(events.end() - 4, events.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"init:0", "init:1", "init:2", "startup"}));
}

TEST(Lifecycle, TheDestructorShutsDownDeinitializesAndReportsLeaks) {
  reset_fake();
  // Capturing starts before the Engine exists and ends after its scope, because the leak warning
  // is written by the destructor.
  testing::internal::CaptureStderr();
  {
    Engine engine;
    ASSERT_TRUE(engine.load_entry(&fake_extension_init));
    engine.initialize();
    engine.startup();
    // A Value does not own a plain object. It goes out of scope before the engine does, and the
    // node is still there to be reported.
    Value leaked = engine.instantiate("Node");          // never freed, never in the tree
    Value counter = engine.instantiate("FakeCounter");  // released in time by its Value
    // The list holds what is alive at this moment, so the counter is in it until its last Value
    // lets go.
    EXPECT_EQ(engine.leaked_objects().size(), 2u);
    counter = Value();
    EXPECT_EQ(engine.leaked_objects(),
              std::vector<std::string>{"<Node#" + std::to_string(leaked.object_id()) + ">"});
  }
  const std::string echoed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(fake::events_with("shutdown").size(), 1u);
  EXPECT_EQ(fake::events_with("deinit:2").size(), 1u);
  // Static, because the Engine that counted the leak no longer exists here. The count is 1: the
  // node, without the counter.
  EXPECT_EQ(Engine::last_leaked_objects(), 1u);
  // With this variable set prints are not echoed to stderr, so there is no text to look for.
  if (std::getenv("QJHOST_QUIET") == nullptr) {
    EXPECT_NE(echoed.find("WARNING: ObjectDB instances leaked at exit (run with --verbose for details)."),
              std::string::npos);
  }
}

}  // namespace
