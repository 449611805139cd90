// Small recorders the thread tests share: a trace sink that notes which thread registered which
// name, a spawner that notes what it was asked and can refuse, and a rendezvous for N threads.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "drivers/spawners.h"
#include "trace/sink.h"

namespace qj::testing {

// One register_thread call: the label, the calling thread and the OS's name for it then.
struct ThreadName {
  std::string label;
  std::thread::id thread;
  std::string os_name;
};

// A native trace sink that records thread names; installed for its lifetime. Any thread.
class ThreadNameSink final : public TraceSink {
 public:
  static std::shared_ptr<ThreadNameSink> install();
  ~ThreadNameSink() override = default;

  std::int64_t begin(gdx::ObjectId, const gdx::StringName &, JobTraceKind, std::int64_t) override {
    return 0;
  }
  void end(std::int64_t) override {}
  void register_owner(gdx::ObjectId, const gdx::StringName &) override {}
  void register_thread(const gdx::StringName &label) override;

  std::vector<ThreadName> names() const;

 private:
  mutable std::mutex mutex_;
  std::vector<ThreadName> names_;
};

// Removes whatever trace sink is installed when it goes (so no sink outlives the engine).
struct SinkScope {
  ~SinkScope() { Trace::install_native_sink(nullptr); }
};

// A spawner that records each request and either refuses it (when refuse gives an error for
// the request's index) or hands it to operating-system threads. Main thread (spawn).
class RecordingSpawner final : public ThreadSpawner {
 public:
  struct Request {
    std::string name;
    JobPriority priority;
  };
  using Refuse = std::function<std::optional<SpawnError>(std::size_t index)>;

  explicit RecordingSpawner(Refuse refuse = nullptr) : refuse_(std::move(refuse)) {}

  std::string describe() const override { return "Recorded threads"; }
  JobDriverKind driver_kind() const override { return JobDriverKind::NATIVE_THREADS; }
  SpawnResult spawn(std::string_view name, JobPriority priority, ThreadBody body) override;

  std::vector<Request> requests() const;

 private:
  Refuse refuse_;
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
};

// N threads meet here: arrive() returns true once all N have arrived, false if the patience ran
// out first (they did not run at the same time). Any thread.
class Rendezvous {
 public:
  explicit Rendezvous(std::size_t expected) : expected_(expected) {}
  bool arrive();

 private:
  std::mutex mutex_;
  std::condition_variable all_here_;
  std::size_t expected_;
  std::size_t arrived_ = 0;
};

}  // namespace qj::testing
