// The entry: level sequencing, main-loop callbacks, catch-alls around the hooks, a refused load,
// and the class reference documents.
#include <gtest/gtest.h>

#include <algorithm>

#include "interface_spy.h"
#include "test_classes.h"

namespace bt {
namespace {

// Copies the recorded calls that start with the prefix, under the spy's lock. The match is on
// plain text, so a trailing space matters: "register " finds the class registrations but neither
// "register_main_loop_callbacks" nor the "unregister" entries.
std::vector<std::string> calls_matching(std::string_view prefix) {
  std::vector<std::string> out;
  std::lock_guard lock(spy().mutex);
  for (const auto &c : spy().calls)
    if (c.rfind(prefix, 0) == 0) out.push_back(c);
  return out;
}

bool has(const std::vector<std::string> &list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

TEST(Entry, AFirstCallAtSceneRunsCoreAndServersFirst) {
  std::vector<std::string> registered_at_scene_init;
  // Set before the harness exists, because the scene hook already runs while the harness is being
  // built. The vector it fills is declared outside the inner block, so it outlives the harness.
  record().on_scene_init = [&] { registered_at_scene_init = gdx::registered_class_names(); };
  {
    Harness h(qjhost::InitMode::SceneFirst);
    // CORE (main-loop callbacks, then its class), then SCENE's classes, then the scene hook.
    EXPECT_EQ(spy().calls, (std::vector<std::string>{"register_main_loop_callbacks", "register Counter",
                                                     "register Ticker", "register Hidden"}));
    // All three classes are registered by the time the hook runs, so the hook can rely on them.
    EXPECT_EQ(registered_at_scene_init, (std::vector<std::string>{"Counter", "Ticker", "Hidden"}));
    EXPECT_TRUE(h.engine().docs().empty());  // no EDITOR step in a game
    h.engine().startup();
    h.engine().frame();
    h.engine().shutdown();
    const std::vector<std::string> events = record().snapshot();
    EXPECT_TRUE(has(events, "startup") && has(events, "frame") && has(events, "shutdown"));
    // Drops the registrations, so the comparison below sees just what leaving does.
    spy().calls.clear();
    h.engine().deinitialize();
    // The scene hook first, then SCENE's classes in reverse order; the engine never calls CORE
    // here, so the library leaves the steps it ran itself as it leaves SCENE: every class goes.
    EXPECT_EQ(spy().calls,
              (std::vector<std::string>{"unregister Hidden", "unregister Ticker", "unregister Counter"}));
    EXPECT_TRUE(gdx::registered_class_names().empty());
    EXPECT_EQ(record().snapshot().back(), "scene_deinit");
  }
}

TEST(Entry, EveryLevelRunsEachStepOnceAndDeinitializesInReverse) {
  Harness h(qjhost::InitMode::Editor);
  EXPECT_EQ(calls_matching("register_main_loop_callbacks").size(), 1u);
  EXPECT_EQ(calls_matching("register ").size(), 3u);
  // One document per class, in contrast to the game start above, which produces none.
  EXPECT_EQ(h.engine().docs().size(), 3u);
  spy().calls.clear();
  h.engine().deinitialize();
  EXPECT_EQ(spy().calls,
            (std::vector<std::string>{"unregister Hidden", "unregister Ticker", "unregister Counter"}));
  EXPECT_TRUE(gdx::registered_class_names().empty());
}

TEST(Entry, FailuresInHooksAreCaughtAndTheEngineGoesOn) {
  // The faults are set before the harness is built, since the scene hook throws during its
  // construction.
  hook_faults().scene_init_throws = true;
  hook_faults().frame_throws = true;
  hook_faults().startup_throws = true;
  Harness h;
  qjhost::Engine &e = h.engine();
  EXPECT_EQ(h.count_prints("initialize(SCENE) failed: scene init exploded"), 1u);
  EXPECT_FALSE(has(record().snapshot(), "scene_init done"));  // the rest of that callback was skipped
  // The classes are registered before the scene hook runs, so its failure does not take them away.
  EXPECT_TRUE(e.class_exists("Ticker"));
  e.startup();
  // The startup failure brings no text, so its message has no reason, unlike the frame failure
  // below.
  EXPECT_EQ(h.count_prints("startup failed."), 1u);
  e.frame();
  e.frame();
  // Two frames give two reports: a failing callback is called again on the next frame and not
  // switched off.
  EXPECT_EQ(h.count_prints("frame failed: frame exploded"), 2u);
  EXPECT_EQ(e.call_ok(e.instantiate("Counter"), "twice", {qjhost::Value(2)}).as_int(), 4);
}

TEST(Entry, ALoadWithMissingFunctionsIsRefusedAndNamesThem) {
  // The functions are hidden before the engine loads the entry. A bare engine is used here because
  // the load is expected to fail.
  spy().hidden = {"variant_call", "object_cast_to"};
  qjhost::Engine engine;
  EXPECT_FALSE(engine.load_entry(&test_entry));
  // One message names both functions, in this order.
  EXPECT_EQ(engine.prints_containing("variant_call, object_cast_to").size(), 1u);
  // The refusal comes before the first registration, so not even the main-loop callbacks were set
  // up.
  EXPECT_TRUE(spy().calls.empty());
}

// A small well-formedness check: tags balance, attribute values are quoted, text has no raw
// markup characters.
std::string xml_problem(const std::string &xml) {
  // Names of the elements that are still open, innermost last. A closing tag must match the last
  // one.
  std::vector<std::string> open;
  std::size_t i = 0;
  // The declaration must fill the first line. It is skipped as a whole, since the loop would take
  // it for an element that is never closed.
  if (xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n", 0) != 0) return "no declaration";
  i = xml.find('\n') + 1;
  while (i < xml.size()) {
    if (xml[i] == '<') {
      const std::size_t end = xml.find('>', i);
      if (end == std::string::npos) return "unclosed tag";
      std::string tag = xml.substr(i + 1, end - i - 1);
      int quotes = static_cast<int>(std::count(tag.begin(), tag.end(), '"'));
      // The tag ends at the first >, even inside a quoted value. For <a b="x>y"> the tag text is a
      // b="x with a single quote mark, so such a value is reported here.
      if (quotes % 2 != 0) return "odd quotes in <" + tag + ">";
      if (tag.find('<') != std::string::npos) return "< inside a tag";
      if (tag[0] == '/') {
        if (open.empty() || open.back() != tag.substr(1)) return "mismatched </" + tag.substr(1) + ">";
        open.pop_back();
      } else if (tag.back() != '/') {
        // Keeps the name without its attributes. For a tag without attributes the search finds
        // nothing, and substr then takes the whole text. Tags ending in a slash close themselves
        // and are not pushed.
        open.push_back(tag.substr(0, tag.find_first_of(" \t")));
      }
      i = end + 1;
    } else {
      if (xml[i] == '>') return "raw > in text";
      if (xml[i] == '&') {
        const std::size_t semi = xml.find(';', i);
        // If no semicolon follows, semi is npos and the length wraps to a huge number. substr cuts
        // that at the end of the text, which matches no entity and is reported as bad.
        const std::string entity = xml.substr(i, semi - i + 1);
        if (entity != "&amp;" && entity != "&lt;" && entity != "&gt;" && entity != "&quot;" &&
            entity != "&apos;")
          return "bad entity";
      }
      // After a good entity this moves past the & alone; the rest of it is then read as ordinary
      // text.
      ++i;
    }
  }
  // An empty result means that no problem was found. Otherwise the innermost open element is
  // named.
  return open.empty() ? "" : "unclosed <" + open.back() + ">";
}

TEST(Entry, TheEditorGetsOneWellFormedReferencePerClass) {
  Harness h(qjhost::InitMode::Editor);
  const std::vector<std::string> docs = h.engine().docs();
  ASSERT_EQ(docs.size(), 3u);
  for (const std::string &doc : docs) EXPECT_EQ(xml_problem(doc), "") << doc;
  // The documents come in registration order, so Counter is first and Ticker second.
  const std::string &counter = docs[0];
  EXPECT_NE(counter.find("<class name=\"Counter\" inherits=\"RefCounted\""), std::string::npos);
  EXPECT_NE(docs[1].find("<class name=\"Ticker\" inherits=\"Node\""), std::string::npos);
  // The fragments are compared as exact text, so the order of attributes and the spacing count.
  // Markup characters must appear escaped: the default "end" shows up with &quot; around it.
  const char *fragments[] = {
      "Counts &lt;things&gt; &amp; more.",
      "[code]Counter.new()[/code]",
      "<tutorials />",
      "<method name=\"get_count\" qualifiers=\"const\">",
      "<method name=\"add\">",
      "<method name=\"twice\" qualifiers=\"static\">",
      "<method name=\"_hook\" qualifiers=\"virtual\">",
      "<param index=\"1\" name=\"b\" type=\"int\" default=\"10\" />",
      "<param index=\"1\" name=\"suffix\" type=\"String\" default=\"&quot;end&quot;\" />",
      "<param index=\"0\" name=\"mode\" type=\"int\" enum=\"Counter.Mode\" />",
      "<param index=\"0\" name=\"other\" type=\"Counter\" />",
      "<return type=\"int[]\" />",
      "<return type=\"void\" />",
      "<return type=\"Variant\" />",
      "<signal name=\"pinged\">",
      "<constant name=\"FIVE\" value=\"5\" enum=\"Sparse\">",
      "<constant name=\"LIMIT\" value=\"99\">",
      "<constant name=\"FAST\" value=\"2\" enum=\"Mode\">",  // registered after the class
      ("<member name=\"mode\" type=\"int\" enum=\"Counter.Mode\" setter=\"set_mode\" getter=\"get_mode\" "
       "default=\"0\">"),
      "<member name=\"phase\" type=\"int\" enum=\"Counter.Phase\" getter=\"get_phase\">",
  };
  for (const char *fragment : fragments) EXPECT_NE(counter.find(fragment), std::string::npos) << fragment;
  // Sections in order: methods, signals, constants, members.
  const std::size_t methods = counter.find("<methods>");
  const std::size_t signals = counter.find("<signals>");
  const std::size_t constants = counter.find("<constants>");
  const std::size_t members = counter.find("<members>");
  // Comparing neighbours is enough to fix the order of the four sections.
  EXPECT_LT(methods, signals);
  EXPECT_LT(signals, constants);
  EXPECT_LT(constants, members);
}

}  // namespace
}  // namespace bt
