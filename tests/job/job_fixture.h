// What the job tests build on: the engine with the library linked in, real queues made by name
// as a script makes them, and, for the tests that look inside a dispatch, a small bench made of
// the real parts (the shared state, a runner whose execute function is the job's execution, a
// real driver) whose deferred dispatch shows each job before it is finalized. Outcomes are read
// through the host, as a script sees them.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/eventually.h"
#include "core/job_status.h"
#include "core/runner.h"
#include "core/shared.h"
#include "drivers/driver.h"
#include "job/class.h"
#include "qjhost/host.h"
#include "qjhost/rendering.h"
#include "trace/sink.h"

namespace qj::job_test {

using qj::testing::eventually;
using qj::testing::kPatience;

using qjhost::Call;
using qjhost::Script;
using qjhost::Value;

// The binding's value of a host value and back (the same bytes at the boundary).
gdx::Variant to_gdx(const Value &value);
Value to_host(const gdx::Variant &value);
gdx::Ref<Job> native_job(const Value &job);

// The JobQueue.Driver values the job tests use.
enum QueueDriver : std::int64_t { kGodotThreads = 0, kMainThread = 3, kManual = 5 };

// A queue that shows each finished job to the test before finalizing it, which a real queue
// never does. Main thread, except what the executors and lanes call through the shared state.
class JobBench {
 public:
  // A driver as a queue's factory makes it (0 threads: the main-thread drain).
  explicit JobBench(JobDriverKind kind = JobDriverKind::MAIN_THREAD, std::uint64_t threads = 0);
  // Stops the state and joins the driver; jobs still owned are released.
  ~JobBench();
  JobBench(const JobBench &) = delete;
  JobBench &operator=(const JobBench &) = delete;

  // Admission: false when a queue would refuse the job.
  bool submit(const Value &job);
  // Every key handed back, in order; the keys each dispatch delivered.
  std::vector<Key> finalized() const;
  // Runs frames until every submitted job was finalized; false after the patience.
  bool deliver_all(qjhost::Engine &engine);
  // Called inside the dispatch for each key right after its results became visible to it.
  void on_dispatch(std::function<void(Key, const gdx::Ref<Job> &)> seen) { state_->seen = std::move(seen); }

  std::shared_ptr<QueueShared> shared;
  std::shared_ptr<Runner> runner;

 private:
  struct State {
    std::mutex mutex;  // guards finalized (read by tests)
    std::vector<Key> finalized;
    std::map<Key, gdx::Ref<Job>> owned;  // main thread
    std::size_t submitted = 0;
    std::function<void(Key, const gdx::Ref<Job> &)> seen;
    std::weak_ptr<QueueShared> shared;
    void dispatch();
  };
  std::shared_ptr<State> state_;
  std::unique_ptr<Driver> driver_;
};

// A native trace sink that records spans with their nesting. Any thread.
class SpanSink final : public TraceSink {
 public:
  std::int64_t begin(gdx::ObjectId owner, const gdx::StringName &operation, JobTraceKind kind,
                     std::int64_t correlation) override;
  void end(std::int64_t token) override;
  void register_owner(gdx::ObjectId owner, const gdx::StringName &label) override;
  void register_thread(const gdx::StringName &) override {}

  // "begin <op>" and "end <op>" lines, in order, and the owner labels.
  std::vector<std::string> events() const;
  std::vector<std::string> owners() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> events_, owners_, open_;
};

class JobTest : public ::testing::Test {
 protected:
  JobTest();
  ~JobTest() override;

  // JobQueue.create_with_driver(NORMAL, driver, 64, threads), called by name.
  Value make_queue(std::int64_t driver = kMainThread, std::int64_t threads = 0);
  bool enqueue(const Value &queue, const Value &job) {
    return engine.call_ok(queue, "enqueue", {job}).as_bool();
  }
  // Runs frames until the queue holds no job and no result; false after the patience.
  bool deliver_all(const Value &queue);
  // The warning the queue gives when it refuses a job for that reason.
  std::string refusal(const Value &queue, std::string_view reason);
  // Job.new() with the id, called by name; with the script attached when given.
  Value make_job(std::string_view id, std::shared_ptr<const Script> script = nullptr);
  // How many times the job has been delivered so far (its completed signals). Main thread.
  std::shared_ptr<int> count_completions(const Value &job);
  // Prints of that severity whose text contains the fragment.
  std::vector<std::string> errors_containing(std::string_view fragment) const {
    return engine.texts_containing(fragment, qjhost::Print::Severity::Error);
  }
  std::vector<std::string> warnings_containing(std::string_view fragment) const {
    return engine.texts_containing(fragment, qjhost::Print::Severity::Warning);
  }
  // A property read by name.
  Value prop(const Value &object, std::string_view name) { return engine.get(object, name); }
  JobStatus status(const Value &job) { return testing::status_of(engine, job); }

  qjhost::Engine engine;
};

}  // namespace qj::job_test
