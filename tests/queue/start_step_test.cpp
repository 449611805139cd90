// A script trace sink that uses the queue from register_owner, which a queue's first submission
// reports while it starts its driver: flush, run_queued and shutdown nested in the start step.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "queue/queue_fixture.h"

namespace qj::queue_test {
namespace {

// Installs a JobTraceSink whose register_owner runs `inside` once, for the first owner named.
Value install_sink(QueueTest &t, std::function<void()> inside) {
  auto script = std::make_shared<Script>();
  auto once = std::make_shared<std::function<void()>>(std::move(inside));
  script->methods["register_owner"] = [once](const Call &) {
    if (*once) std::exchange(*once, nullptr)();
    return Value();
  };
  script->methods["register_thread"] = [](const Call &) { return Value(); };
  script->methods["begin"] = [](const Call &) { return Value(std::int64_t{0}); };
  script->methods["end"] = [](const Call &) { return Value(); };
  Value sink = t.engine.instantiate("JobTraceSink");
  t.engine.attach_script(sink, script);
  t.engine.set(t.engine.singleton("JobTrace"), "sink", sink);
  return sink;
}

// With a plain in-use flag, the nested flush cleared the start step's mark, the sink's enqueue
// notified a driver that had not started yet, and the caller's job never ran (size stayed 1).
TEST_F(QueueTest, AFlushAndASubmissionFromTheSinkDuringTheStartStepLeaveEveryJobRunning) {
  Value queue = make_queue(kNative, 64, 2);
  Value own = make_job("own"), sinks = make_job("sinks");
  std::int64_t flushed = -1;
  const Value sink = install_sink(*this, [&] {
    flushed = engine.call_ok(queue, "flush").as_int();
    EXPECT_TRUE(engine.call_ok(queue, "enqueue", {sinks}).as_bool());
  });
  EXPECT_TRUE(engine.call_ok(queue, "enqueue", {own}).as_bool());
  EXPECT_EQ(flushed, 0);
  EXPECT_TRUE(frames_until([&] {
    return status(own) == JobStatus::COMPLETED && status(sinks) == JobStatus::COMPLETED;
  })) << "own "
      << status(own) << ", sinks " << status(sinks);
  EXPECT_EQ(engine.call_ok(queue, "size").as_int(), 0);
  engine.call_ok(queue, "shutdown");
}

TEST_F(QueueTest, AChosenJobRunFromTheSinkDuringTheStartStepLeavesTheCallersJobQueued) {
  Value queue = make_queue(kManual);
  Value own = make_job("own"), chosen = make_job("chosen");
  const Value sink = install_sink(*this, [&] {
    EXPECT_TRUE(engine.call_ok(queue, "enqueue", {chosen}).as_bool());
    EXPECT_TRUE(engine.call_ok(queue, "run_queued", {chosen}).as_bool());
  });
  EXPECT_TRUE(engine.call_ok(queue, "enqueue", {own}).as_bool());
  EXPECT_EQ(log->lines(), std::vector<std::string>{"completed chosen"});
  const Value queued = engine.call_ok(queue, "queued_jobs");
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued.at(0).object_id(), own.object_id());
  EXPECT_TRUE(engine.call_ok(queue, "run_queued", {own}).as_bool());
  EXPECT_EQ(log->lines(), (std::vector<std::string>{"completed chosen", "completed own"}));
  engine.call_ok(queue, "shutdown");
}

TEST_F(QueueTest, AShutdownFromTheSinkDuringTheStartStepStartsNoExecutorAndRefusesTheJob) {
  for (std::int64_t driver : {kNative, kGodot, kPool, kMain}) {
    SCOPED_TRACE(driver);
    Value queue = make_queue(driver, 64, 2);
    Value own = make_job("own");
    const Value sink = install_sink(*this, [&] { engine.call_ok(queue, "shutdown"); });
    EXPECT_FALSE(engine.call_ok(queue, "enqueue", {own}).as_bool());
    EXPECT_EQ(warnings_containing("Cannot enqueue 'own'").size(), 1u);
    EXPECT_EQ(status(own), JobStatus::WAITING);
    EXPECT_TRUE(engine.get(queue, "exiting").as_bool());
    engine.clear_prints();
  }
}

}  // namespace
}  // namespace qj::queue_test
