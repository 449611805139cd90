// The library as the engine loads it: through its .gdextension file and entry symbol.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

#include "lib/xml_check.h"
#include "qjhost/host.h"

namespace {

// Loads the library but does not initialize it, so each test picks its own InitMode. The engine is
// a member, so each test gets a fresh one.
class Extension : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(engine.load_extension(QJ_GDEXTENSION, QJ_PROJECT_DIR)); }
  qjhost::Engine engine;
};

TEST_F(Extension, VersionIsReportedToScripts) {
  engine.initialize(qjhost::InitMode::Game);
  const qjhost::Value version = engine.instantiate("JobVersion");
  ASSERT_TRUE(version.object_alive());
  const qjhost::Value text = engine.call_ok(version, "version");
  EXPECT_EQ(text.type(), QGD_TYPE_STRING);
  EXPECT_EQ(text.as_string(), "0.1.0-rc.3");
}

TEST_F(Extension, GameLoadRegistersWithoutDocumentation) {
  engine.initialize(qjhost::InitMode::Game);
  EXPECT_TRUE(engine.initialized(QGD_INIT_SCENE));
  EXPECT_TRUE(engine.class_exists("JobVersion"));
  EXPECT_EQ(engine.parent_class("JobVersion"), "RefCounted");
  EXPECT_TRUE(engine.docs().empty());
  // The streamed text is evaluated only when the expectation fails, so front() is not reached on
  // an empty list.
  EXPECT_TRUE(engine.prints().empty()) << engine.prints().front().text();
}

TEST_F(Extension, FirstCallAtSceneReachesTheStateOfTheFullSequence) {
  engine.initialize(qjhost::InitMode::SceneFirst);
  // Kept from the run that starts at the SCENE level. After a full unload, the same engine is
  // initialized with the normal sequence and must list the same classes in the same order.
  const std::vector<std::string> scene_first = engine.registered_classes();
  EXPECT_TRUE(engine.has_singleton("JobTrace"));
  engine.deinitialize();
  EXPECT_TRUE(engine.registered_classes().empty());
  EXPECT_FALSE(engine.has_singleton("JobTrace"));

  qjhost::Engine::current();  // still the same engine
  engine.initialize(qjhost::InitMode::Game);
  EXPECT_EQ(engine.registered_classes(), scene_first);
  EXPECT_TRUE(engine.prints().empty()) << engine.prints().front().text();
}

TEST_F(Extension, EditorLoadsOneReferenceDocumentPerClass) {
  engine.initialize(qjhost::InitMode::Editor);
  const std::vector<std::string> classes = engine.registered_classes();
  const std::vector<std::string> docs = engine.docs();
  // Equal counts here and equal sorted names at the end together rule out a class without a
  // document, a document for an unknown class and a duplicate.
  ASSERT_EQ(docs.size(), classes.size());
  std::vector<std::string> documented;
  for (const std::string &doc : docs) {
    std::string why;
    const auto root = qjtest::parse_xml_root(doc, &why);
    ASSERT_TRUE(root.has_value()) << why << "\n" << doc;
    EXPECT_EQ(root->name, "class");
    std::string name, inherits;
    for (const auto &[key, value] : root->attributes) {
      if (key == "name") name = value;
      if (key == "inherits") inherits = value;
    }
    // The parent written in the document is checked against the one the engine registered, so the
    // two cannot drift apart.
    EXPECT_EQ(inherits, engine.parent_class(name)) << name;
    documented.push_back(name);
  }
  // Both lists are sorted because documents need not arrive in registration order.
  std::sort(documented.begin(), documented.end());
  std::vector<std::string> expected = classes;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(documented, expected);
}

TEST_F(Extension, DeinitializationUnregistersEveryClass) {
  engine.initialize(qjhost::InitMode::Editor);
  ASSERT_FALSE(engine.registered_classes().empty());
  engine.deinitialize();
  EXPECT_TRUE(engine.registered_classes().empty());
  EXPECT_FALSE(engine.class_exists("JobVersion"));
}

TEST_F(Extension, MainLoopRunsWithTheLibraryLoaded) {
  engine.initialize(qjhost::InitMode::Game);
  engine.startup();
  engine.frames(3);
  // The main loop is shut down before the library is deinitialized, and the prints are read last
  // so that messages from either step count.
  engine.shutdown();
  engine.deinitialize();
  EXPECT_TRUE(engine.prints().empty()) << engine.prints().front().text();
}

}  // namespace
