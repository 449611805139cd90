// What the handlers of a test saw, in order ("completed <id>", "discarded <id>", "batched <id> …"),
// and a job made by name, as a script makes one, whose completed and discarded signals write to
// such a log. Shared by the queue and worker tests.
#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qjhost/host.h"

namespace qj::testing {

// Any thread.
class Log {
 public:
  void add(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::size_t count_prefix(std::string_view prefix) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(
        lines_.begin(), lines_.end(), [&](const std::string &l) { return l.starts_with(prefix); }));
  }
  void clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Job.new() with the id (and the script, when given). Main thread.
inline qjhost::Value logged_job(qjhost::Engine &engine, const std::shared_ptr<Log> &log, std::string_view id,
                                std::shared_ptr<const qjhost::Script> script = nullptr) {
  qjhost::Value job = engine.instantiate("Job");
  engine.set(job, "id", qjhost::Value::string_name(id));
  if (script) engine.attach_script(job, std::move(script));
  const std::string name(id);
  for (const char *signal : {"completed", "discarded"}) {
    const std::string line = std::string(signal) + " " + name;
    engine.connect(job, signal, engine.callable([log, line](const qjhost::Call &) {
      log->add(line);
      return qjhost::Value();
    }));
  }
  return job;
}

}  // namespace qj::testing
