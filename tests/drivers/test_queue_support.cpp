/*
 * Builds the engine fixture and a queue whose runs can be inspected. The runner's execute function
 * notes key and thread in a shared Record, calls the test's hook, then completes the key; tests
 * read the runs back as copies made under the Record's mutex. The hook and finish functions have
 * no lock, so they must be set before a driver starts.
 */
#include <stdexcept>

#include "drivers/test_queue.h"
#include "lib/entry.h"

namespace qj::testing {

EngineTest::EngineTest() {
  engine.load_entry(&quelt_jobs_library_init);
  engine.initialize();
  engine.startup();
}

std::vector<std::string> EngineTest::errors_containing(std::string_view fragment) const {
  return engine.texts_containing(fragment, qjhost::Print::Severity::Error);
}

std::vector<std::string> EngineTest::warnings_containing(std::string_view fragment) const {
  return engine.texts_containing(fragment, qjhost::Print::Severity::Warning);
}

TestQueue::TestQueue() : record_(std::make_shared<Record>()) {
  // Weak, unlike the runner's two functions, which own the Record so that a run can still write to
  // it after the TestQueue has gone.
  std::weak_ptr<Record> weak = record_;
  shared = std::make_shared<QueueShared>([weak] {
    if (auto record = weak.lock()) record->dispatch_requests.fetch_add(1);
  });
  runner = std::make_shared<Runner>(
      shared,
      [record = record_](Key key, Completion completion) {
        {
          std::lock_guard lock(record->mutex);
          record->runs.push_back(Run{key, std::this_thread::get_id()});
        }
        // Called outside the lock, so hooks in several threads can wait for one another. The run
        // is already counted by now, so run_count() alone doesn't prove that a hook has returned.
        if (record->hook) record->hook(key);
        std::move(completion).complete();
      },
      [record = record_] {
        if (record->finish) record->finish();
        record->finished_shutdowns.fetch_add(1);
      });
}

TestQueue::~TestQueue() {
  shared->stop();
}

void TestQueue::on_run(Hook hook) {
  record_->hook = std::move(hook);
}

void TestQueue::on_finish_shutdown(std::function<void()> finish) {
  record_->finish = std::move(finish);
}

void TestQueue::submit(const std::vector<Key> &keys) {
  shared->accept(keys, false);
}

std::vector<Run> TestQueue::runs() const {
  std::lock_guard lock(record_->mutex);
  return record_->runs;
}

std::vector<Key> TestQueue::run_keys() const {
  std::vector<Key> keys;
  for (const Run &run : runs()) keys.push_back(run.key);
  return keys;
}

std::size_t TestQueue::run_count() const {
  std::lock_guard lock(record_->mutex);
  return record_->runs.size();
}

RunOutcome CountingSource::run_next() {
  const RunOutcome outcome = inner_->run_next();
  // Locked only after the inner call, so that jobs on different threads are not serialized by the
  // counting.
  std::lock_guard lock(mutex_);
  outcomes_.push_back(outcome);
  return outcome;
}

std::vector<RunOutcome> CountingSource::outcomes() const {
  std::lock_guard lock(mutex_);
  return outcomes_;
}

RunOutcome ThrowingSource::run_next() {
  calls_.fetch_add(1);
  throw std::runtime_error("run_next failed");
}

void ThrowingSource::serve() {
  calls_.fetch_add(1);
  throw std::runtime_error("serve failed");
}

}  // namespace qj::testing
