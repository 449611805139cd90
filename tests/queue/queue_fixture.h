// What the queue tests build on: the engine with the library linked in, queues made by name as
// a script makes them, jobs with recording scripts, and the prints they caused.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/eventually.h"
#include "core/job_status.h"
#include "core/signal_log.h"
#include "qjhost/host.h"

namespace qj::queue_test {

using qj::testing::eventually;
using qj::testing::kPatience;

using qjhost::Call;
using qjhost::Script;
using qjhost::Value;

using qj::testing::Log;

class QueueTest : public ::testing::Test {
 public:
  QueueTest();
  ~QueueTest() override;

  // JobQueue.create_with_driver(priority, driver, batch_size, threads).
  Value make_queue(std::int64_t driver, std::int64_t batch_size = 64, std::int64_t threads = 4,
                   std::int64_t priority = 1);
  // Job.new() with the id; its completed and discarded signals write to the log.
  Value make_job(std::string_view id, std::shared_ptr<const Script> script = nullptr);
  // Connects batched to a listener that logs "batched <id> <ids of the jobs>".
  void log_batches(const Value &queue);
  std::vector<std::string> warnings_containing(std::string_view fragment) const;
  std::vector<std::string> errors_containing(std::string_view fragment) const;
  Value prop(const Value &object, std::string_view name) { return engine.get(object, name); }
  JobStatus status(const Value &job) { return testing::status_of(engine, job); }
  std::int64_t stat(const Value &queue, std::string_view name) {
    return prop(prop(queue, "stats"), name).as_int();
  }
  bool frames_until(const std::function<bool()> &done) {
    return engine.frames_until(done, std::chrono::duration_cast<std::chrono::milliseconds>(kPatience));
  }

  qjhost::Engine engine;
  std::shared_ptr<Log> log = std::make_shared<Log>();
};

// JobQueue.Driver values.
enum Drivers : std::int64_t { kGodot = 0, kNative = 1, kPool = 2, kMain = 3, kCustom = 4, kManual = 5 };

}  // namespace qj::queue_test
