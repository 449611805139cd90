/*
 * Brings up an engine with the library loaded for each test and builds workers, queues and jobs
 * through the same calls a script would use. Handlers connected here write into one shared log,
 * which tests compare line by line to check the order of events. Warnings and errors are read back
 * from the engine's captured prints by text fragment. Teardown frees leftover workers before it
 * stops the main loop.
 */
#include "lib/entry.h"
#include "worker/worker_fixture.h"

namespace qj::worker_test {

WorkerTest::WorkerTest(bool start) {
  engine.load_entry(&quelt_jobs_library_init);
  engine.initialize();
  if (start) engine.startup();
}

WorkerTest::~WorkerTest() {
  // A test may have freed a worker itself, so liveness is checked before the worker is called. One
  // inside the tree is left for the tree to free.
  for (const Value &worker : workers)
    if (worker.object_alive() && !engine.call_ok(worker, "is_inside_tree").as_bool()) engine.free(worker);
  // Some tests have already shut the engine down, so this can be a second call.
  engine.shutdown();
}

Value WorkerTest::make_worker(std::int64_t driver, std::int64_t threads) {
  Value worker = engine.instantiate("JobWorker");
  engine.set(worker, "driver", Value(driver));
  engine.set(worker, "num_threads", Value(threads));
  workers.push_back(worker);
  return worker;
}

Value WorkerTest::make_queue(std::int64_t driver, std::int64_t priority, std::int64_t batch_size,
                             std::int64_t threads) {
  return engine.call_static("JobQueue", "create_with_driver",
                            {Value(priority), Value(driver), Value(batch_size), Value(threads)});
}

Value WorkerTest::make_job(std::string_view id, std::shared_ptr<const Script> script) {
  return testing::logged_job(engine, log, id, std::move(script));
}

Value WorkerTest::make_work(std::string_view id, std::function<void()> fn) {
  Value job = make_job(id);
  // The callable keeps its own copy of fn, as the job can run long after this returns, possibly on
  // another thread.
  engine.set(job, "workload", engine.callable([fn](const Call &) {
    fn();
    return Value::dictionary();
  }));
  return job;
}

// Ids are joined with commas only in between: two jobs give "a,b" and an empty array gives an
// empty string.
std::string WorkerTest::job_ids(const Value &jobs) {
  std::string out;
  for (std::size_t i = 0; i < jobs.size(); ++i)
    out += (i ? "," : "") + engine.get(jobs.at(i), "id").as_string();
  return out;
}

void WorkerTest::log_batches(const Value &emitter, std::string label) {
  // Captured by value so the listener shares ownership: the log member is destroyed before the
  // engine, which may still hold the connection.
  std::shared_ptr<Log> sink = log;
  engine.connect(emitter, "batched", engine.callable([this, sink, label](const Call &c) {
    sink->add(label + " " + c.args[0].as_string() + " " + job_ids(c.args[1]));
    return Value();
  }));
}

void WorkerTest::log_signal(const Value &emitter, std::string_view signal) {
  std::shared_ptr<Log> sink = log;
  // Copied because the view's characters may be gone by the time the signal fires.
  const std::string name(signal);
  engine.connect(emitter, signal, engine.callable([sink, name](const Call &) {
    sink->add(name);
    return Value();
  }));
}

std::vector<std::string> WorkerTest::warnings(std::string_view fragment) const {
  return engine.texts_containing(fragment, qjhost::Print::Severity::Warning);
}

std::vector<std::string> WorkerTest::errors(std::string_view fragment) const {
  return engine.texts_containing(fragment, qjhost::Print::Severity::Error);
}

}  // namespace qj::worker_test
