/*
 * Puts the fake's shared log, counters and configuration into a known state, starts an engine with
 * it for each test, and searches what the two have logged.
 */
#include "host_test_support.h"

#include <algorithm>
#include <thread>

namespace host_test {

bool eventually(const std::function<bool()> &done, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    // One last check after the deadline catches a condition that came true between the loop's test
    // and the clock reading.
    if (std::chrono::steady_clock::now() >= end) return done();
    std::this_thread::yield();
  }
  return true;
}

void reset_fake() {
  fake::clear_events();
  fake::Counters &c = fake::counters();
  c.reference_calls = 0;
  c.unreference_calls = 0;
  c.binding_reference_calls = 0;
  c.binding_frees = 0;
  c.instances_freed = 0;
  c.callables_freed = 0;
  c.last_free_thread = 0;
  fake::config().minimum_level = QGD_INIT_SCENE;
  fake::config().register_main_loop = true;
  fake::config().callables_valid = true;
}

void FakeEngineTest::SetUp() {
  // Has to come before the load, because the entry reads minimum_level and records events that a
  // later reset would wipe.
  reset_fake();
  ASSERT_TRUE(engine.load_entry(&fake_extension_init));
  engine.initialize();
}

std::vector<std::string> print_texts(const qjhost::Engine &engine, std::string_view fragment) {
  std::vector<std::string> out;
  for (const qjhost::Print &p : engine.prints_containing(fragment)) out.push_back(p.text());
  return out;
}

int event_index(const std::string &line) {
  std::vector<std::string> all = fake::events();
  auto it = std::find(all.begin(), all.end(), line);
  return it == all.end() ? -1 : static_cast<int>(it - all.begin());
}

}  // namespace host_test
