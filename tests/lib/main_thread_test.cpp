// The main thread is recorded when the engine initializes the SCENE level, on its thread.
#include <gtest/gtest.h>

#include <thread>

#include "core/main_thread.h"
#include "lib/entry.h"
#include "qjhost/host.h"

namespace {

bool is_main_on_another_thread() {
  bool result = true;
  std::thread([&] { result = qj::MainThread::is_current(); }).join();
  return result;
}

TEST(MainThreadRecord, MadeAtSceneOnTheEngineThread) {
  EXPECT_FALSE(qj::MainThread::is_current());
  qjhost::Engine engine;
  ASSERT_TRUE(engine.load_entry(&quelt_jobs_library_init));
  EXPECT_FALSE(qj::MainThread::is_current());
  engine.initialize(qjhost::InitMode::Game);
  EXPECT_TRUE(qj::MainThread::is_current());
  EXPECT_FALSE(is_main_on_another_thread());
  // The record survives deinitialization.
  engine.deinitialize();
  EXPECT_TRUE(qj::MainThread::is_current());
}

}  // namespace
