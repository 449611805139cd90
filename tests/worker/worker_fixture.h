// What the worker tests build on: the engine with the library linked in, workers, queues and
// jobs made by name as a script makes them, a log of what their handlers saw, and the prints.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/eventually.h"
#include "core/job_status.h"
#include "core/signal_log.h"
#include "qjhost/host.h"

namespace qj::worker_test {

using qj::testing::eventually;
using qj::testing::kPatience;

using qjhost::Call;
using qjhost::Script;
using qjhost::Value;

using qj::testing::Log;

// JobQueue.Driver values.
enum Drivers : std::int64_t { kGodot = 0, kNative = 1, kPool = 2, kMain = 3, kCustom = 4, kManual = 5 };

class WorkerTest : public ::testing::Test {
 public:
  // start: whether the main loop starts (the tree exists, the singleton's monitors are added).
  explicit WorkerTest(bool start = true);
  ~WorkerTest() override;

  // JobWorker.new() with the driver and thread count; freed by the fixture unless in the tree.
  Value make_worker(std::int64_t driver = kManual, std::int64_t threads = 4);
  Value make_queue(std::int64_t driver, std::int64_t priority = 1, std::int64_t batch_size = 64,
                   std::int64_t threads = 4);
  // Job.new() with the id; completed and discarded write "completed <id>", "discarded <id>".
  Value make_job(std::string_view id, std::shared_ptr<const Script> script = nullptr);
  // A job whose workload is fn.
  Value make_work(std::string_view id, std::function<void()> fn);
  // Connects signal to a listener that logs "<label> <batch id> <job ids>" or "<label>".
  void log_batches(const Value &emitter, std::string label);
  void log_signal(const Value &emitter, std::string_view signal);
  std::vector<std::string> warnings(std::string_view fragment) const;
  std::vector<std::string> errors(std::string_view fragment) const;
  Value prop(const Value &object, std::string_view name) { return engine.get(object, name); }
  JobStatus status(const Value &job) { return testing::status_of(engine, job); }
  std::int64_t stat(const Value &worker, std::string_view name) {
    return prop(prop(worker, "stats"), name).as_int();
  }
  bool frames_until(const std::function<bool()> &done) {
    return engine.frames_until(done, std::chrono::duration_cast<std::chrono::milliseconds>(kPatience));
  }
  std::string job_ids(const Value &jobs);

  qjhost::Engine engine;
  std::shared_ptr<Log> log = std::make_shared<Log>();
  std::vector<Value> workers;  // freed at the end unless gone or in the tree
};

}  // namespace qj::worker_test
