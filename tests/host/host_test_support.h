// Shared helpers of the host's tests: an Engine with the linked-in fake extension loaded, and a
// wait on a condition with a generous deadline (tests never sleep to synchronise).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "fake_extension/fake_api.h"
#include "qjhost/host.h"

namespace host_test {

// Spins (yielding) until the condition holds; false if it still does not after the deadline.
bool eventually(const std::function<bool()> &done,
                std::chrono::milliseconds deadline = std::chrono::seconds(20));

// Resets the fake's log, counters and configuration.
void reset_fake();

// An Engine with the fake loaded through its entry function and initialized for a game.
class FakeEngineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  qjhost::Engine engine;
};

// The texts of the prints whose text contains the fragment.
std::vector<std::string> print_texts(const qjhost::Engine &engine, std::string_view fragment = "");

// Position of the first event equal to `line` in the fake's log, or -1.
int event_index(const std::string &line);

}  // namespace host_test
