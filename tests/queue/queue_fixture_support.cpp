/*
 * Starts a fresh engine with the library for each test, shuts it down afterwards, and supplies the
 * queues, jobs and listeners the tests use. Queues are made through the engine by class and method
 * name, and signals end up as lines in the shared log that tests compare.
 */
#include "lib/entry.h"
#include "queue/queue_fixture.h"
#include "trace/sink.h"

namespace qj::queue_test {

QueueTest::QueueTest() {
  engine.load_entry(&quelt_jobs_library_init);
  engine.initialize();
  engine.startup();
}

QueueTest::~QueueTest() {
  // A sink left by a test may refer to locals of its body, which are gone by now, so it is removed
  // before the engine's shutdown.
  Trace::install_native_sink(nullptr);
  engine.shutdown();
}

Value QueueTest::make_queue(std::int64_t driver, std::int64_t batch_size, std::int64_t threads,
                            std::int64_t priority) {
  return engine.call_static("JobQueue", "create_with_driver",
                            {Value(priority), Value(driver), Value(batch_size), Value(threads)});
}

Value QueueTest::make_job(std::string_view id, std::shared_ptr<const Script> script) {
  return testing::logged_job(engine, log, id, std::move(script));
}

void QueueTest::log_batches(const Value &queue) {
  // The listener keeps the log of this moment, even if a test later replaces the member.
  std::shared_ptr<Log> sink = log;
  engine.connect(queue, "batched", engine.callable([this, sink](const Call &c) {
    std::string line = "batched " + c.args[0].as_string();
    const Value &jobs = c.args[1];
    for (std::size_t i = 0; i < jobs.size(); ++i) line += " " + engine.get(jobs.at(i), "id").as_string();
    sink->add(line);
    return Value();
  }));
}

std::vector<std::string> QueueTest::warnings_containing(std::string_view fragment) const {
  return engine.texts_containing(fragment, qjhost::Print::Severity::Warning);
}

std::vector<std::string> QueueTest::errors_containing(std::string_view fragment) const {
  return engine.texts_containing(fragment, qjhost::Print::Severity::Error);
}

}  // namespace qj::queue_test
