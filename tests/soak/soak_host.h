// The engine a soak runs in, and the checks every soak ends with: once the main loop has shut
// down, no object of the library is alive, no local device, no engine Thread left unjoined and
// no worker-pool task left unwaited.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/watchdog.h"
#include "qjhost/host.h"
#include "qjhost/rendering.h"

namespace qj::soak {

using qj::testing::Watchdog;

std::chrono::seconds watchdog_deadline();

// An RDShaderFile whose compute stage is the registered kernel's bytecode. Main thread.
qjhost::Value kernel_shader(qjhost::Engine &engine, const char *kernel);

class SoakHost : public ::testing::Test {
 protected:
  // Set up as a game: the library loaded, every level initialized, the main loop started.
  explicit SoakHost(qjhost::rendering::Mode mode = qjhost::rendering::Mode::Device,
                    qjhost::InitMode init = qjhost::InitMode::Game);
  ~SoakHost() override;
  // Shuts the main loop down and checks what is left.
  void expect_clean_exit();

  // Past ctest's own limit only for runs made bigger than CI's through QJ_SOAK_JOBS.
  Watchdog watchdog{watchdog_deadline()};
  qjhost::Engine engine;
};

}  // namespace qj::soak
