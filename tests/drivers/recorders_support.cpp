/*
 * Records what threads did so that tests can assert on it afterwards. The sink and the spawner
 * each append to a vector under their own mutex and hand out copies taken under the same lock, so
 * a test may read while threads still write. The rendezvous shares one counter instead, which only
 * grows.
 */
#include "drivers/recorders.h"

#include "drivers/native_threads.h"
#include "drivers/os_thread.h"
#include "drivers/test_queue.h"

namespace qj::testing {

std::shared_ptr<ThreadNameSink> ThreadNameSink::install() {
  auto sink = std::make_shared<ThreadNameSink>();
  Trace::install_native_sink(sink);
  return sink;
}

void ThreadNameSink::register_thread(const gdx::StringName &label) {
  ThreadName entry{label.utf8(), std::this_thread::get_id(), current_os_thread_name()};
  std::lock_guard lock(mutex_);
  names_.push_back(std::move(entry));
}

std::vector<ThreadName> ThreadNameSink::names() const {
  std::lock_guard lock(mutex_);
  return names_;
}

SpawnResult RecordingSpawner::spawn(std::string_view name, JobPriority priority, ThreadBody body) {
  std::size_t index = 0;
  {
    std::lock_guard lock(mutex_);
    index = requests_.size();
    requests_.push_back(Request{std::string(name), priority});
  }
  // Consulted with the lock released and after the request is recorded, so refused requests also
  // appear in requests().
  if (refuse_) {
    if (std::optional<SpawnError> error = refuse_(index)) return SpawnResult(std::move(*error));
  }
  return NativeThreads().spawn(name, priority, std::move(body));
}

std::vector<RecordingSpawner::Request> RecordingSpawner::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool Rendezvous::arrive() {
  std::unique_lock lock(mutex_);
  if (++arrived_ >= expected_) {
    all_here_.notify_all();
    return true;
  }
  return all_here_.wait_for(lock, kPatience, [&] { return arrived_ >= expected_; });
}

}  // namespace qj::testing
