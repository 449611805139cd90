/*
 * Creates the engine, jobs and queues that the tests drive by name, and runs a small dispatch loop
 * on the real shared state, runner and driver. A job submitted to the bench is kept in a map under
 * its key while the driver works on that key; a deferred callback later takes the finished keys,
 * shows each job to the test and finalizes it. The map is touched on the main thread, and the
 * bench's mutex covers just the list of finalized keys. Waiting is done by running engine frames,
 * since deferred calls need them.
 */
#include <thread>

#include "drivers/factory.h"
#include "gdx/callable.h"
#include "gdx/format.h"
#include "gdx/print.h"
#include "job/execute.h"
#include "job/job_fixture.h"
#include "lib/entry.h"

namespace qj::job_test {

gdx::Variant to_gdx(const Value &value) {
  return gdx::Variant::from_raw(value.raw());
}

Value to_host(const gdx::Variant &value) {
  // Relies on Value and gdx::Variant having the same layout. The return by value copies, so the
  // result does not refer into the argument.
  return *static_cast<const Value *>(value.raw());
}

gdx::Ref<Job> native_job(const Value &job) {
  return gdx::Ref<Job>::from_variant(to_gdx(job));
}

JobBench::JobBench(JobDriverKind kind, std::uint64_t threads) : state_(std::make_shared<State>()) {
  // The callback holds the state weakly, and the state holds the shared queue weakly, so neither
  // keeps the other alive. A deferred dispatch that arrives after the bench is gone fails to lock
  // and does nothing.
  std::weak_ptr<State> weak = state_;
  shared = std::make_shared<QueueShared>([weak] {
    gdx::Callable::custom("JobBench.dispatch", [weak](gdx::Args) {
      if (std::shared_ptr<State> state = weak.lock()) state->dispatch();
      return gdx::Variant();
    }).call_deferred();
  });
  state_->shared = shared;
  runner = std::make_shared<Runner>(shared, &Execution::run, [] {});
  driver_ = DriverFactory::builtin(kind, threads);
  if (const std::optional<DriverError> error =
          driver_->start(runner, ExecutorConfig{"JobBench", JobPriority::NORMAL}))
    ADD_FAILURE() << "the driver did not start: " << error->text();
}

JobBench::~JobBench() {
  // The order matters: stop the state, wait for the driver, and only then release the jobs, so the
  // bench still owns them while the driver winds down.
  shared->stop();
  driver_->join();
  state_->owned.clear();
}

bool JobBench::submit(const Value &value) {
  gdx::Ref<Job> job = native_job(value);
  if (job.is_null() || !job->is_submittable() || job->device_rejection()) return false;
  Job::begin_cycle(job);
  const Key key = job.id().value;
  state_->owned[key] = job;
  ++state_->submitted;
  shared->accept(std::vector<Key>{key}, false);
  driver_->notify(1);
  return true;
}

std::vector<Key> JobBench::finalized() const {
  std::lock_guard lock(state_->mutex);
  return state_->finalized;
}

bool JobBench::deliver_all(qjhost::Engine &engine) {
  return engine.frames_until(
      [this] {
        std::lock_guard lock(state_->mutex);
        return state_->finalized.size() >= state_->submitted;
      },
      std::chrono::duration_cast<std::chrono::milliseconds>(kPatience));
}

void JobBench::State::dispatch() {
  std::shared_ptr<QueueShared> queue = shared.lock();
  if (!queue) return;
  queue->begin_dispatch();
  const ResultBatch batch = queue->take_results(64);
  if (batch.more_remain) queue->arm_dispatch();
  for (const Key key : batch.keys) {
    auto it = owned.find(key);
    if (it == owned.end()) continue;
    // The job leaves the map before any test code or handler runs, so a handler that submits it
    // again under the same key does not have its new entry erased.
    gdx::Ref<Job> job = std::move(it->second);
    owned.erase(it);
    if (seen) seen(key, job);
    job->set_status(JobStatus::DISPATCHED);
    job->finalize(Job::should_deliver(job));
    // Locked only after finalize() has returned: a handler that calls finalized() would otherwise
    // block on a mutex its own thread holds.
    std::lock_guard lock(mutex);
    finalized.push_back(key);
  }
}

std::int64_t SpanSink::begin(gdx::ObjectId, const gdx::StringName &operation, JobTraceKind, std::int64_t) {
  std::lock_guard lock(mutex_);
  events_.push_back("begin " + operation.utf8());
  open_.push_back(operation.utf8());
  // Tokens count from 1: the first begin returns 1, and end(1) reads open_[0]. Names are never
  // removed from open_, so tokens stay valid when spans end out of order.
  return static_cast<std::int64_t>(open_.size());
}

void SpanSink::end(std::int64_t token) {
  std::lock_guard lock(mutex_);
  if (token <= 0 || static_cast<std::size_t>(token) > open_.size()) return;
  events_.push_back("end " + open_[static_cast<std::size_t>(token - 1)]);
}

void SpanSink::register_owner(gdx::ObjectId, const gdx::StringName &label) {
  std::lock_guard lock(mutex_);
  owners_.push_back(label.utf8());
}

std::vector<std::string> SpanSink::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<std::string> SpanSink::owners() const {
  std::lock_guard lock(mutex_);
  return owners_;
}

JobTest::JobTest() {
  engine.load_entry(&quelt_jobs_library_init);
  engine.initialize();
  engine.startup();
}

JobTest::~JobTest() {
  // The sink goes first, so that shutdown does not trace into one that a test installed.
  Trace::install_native_sink(nullptr);
  engine.shutdown();
}

Value JobTest::make_job(std::string_view id, std::shared_ptr<const Script> script) {
  Value job = engine.instantiate("Job");
  engine.set(job, "id", Value::string_name(id));
  if (script) engine.attach_script(job, std::move(script));
  return job;
}

std::shared_ptr<int> JobTest::count_completions(const Value &job) {
  auto count = std::make_shared<int>(0);
  engine.connect(job, "completed", engine.callable([count](const Call &) {
    ++*count;
    return Value();
  }));
  return count;
}

Value JobTest::make_queue(std::int64_t driver, std::int64_t threads) {
  return engine.call_static("JobQueue", "create_with_driver",
                            {Value(1), Value(driver), Value(64), Value(threads)});
}

bool JobTest::deliver_all(const Value &queue) {
  return engine.frames_until(
      [&] {
        return engine.call_ok(queue, "size").as_int() == 0 &&
               engine.call_ok(queue, "pending_result_count").as_int() == 0;
      },
      std::chrono::duration_cast<std::chrono::milliseconds>(kPatience));
}

std::string JobTest::refusal(const Value &queue, std::string_view reason) {
  return "JobQueue: '" + prop(queue, "id").as_string() + "' refused a job. " + std::string(reason) + ".";
}

}  // namespace qj::job_test
