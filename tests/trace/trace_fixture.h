// What the trace tests share: a host with the library loaded, and sinks written as a script
// would write them, recording what they receive.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/eventually.h"
#include "gdx/object.h"
#include "qjhost/host.h"

namespace qj::trace_test {

using qj::testing::eventually;
using qj::testing::kPatience;

using qjhost::Value;

// The engine with the library loaded and initialized. Extension: the built library, loaded as
// the engine loads it. InProcess: the library linked into the test, so that a test may also
// call its C++ side and call objects through the binding from any thread.
enum class Load { Extension, InProcess };

class TraceHost {
 public:
  explicit TraceHost(Load load = Load::Extension, qjhost::InitMode mode = qjhost::InitMode::Game);
  qjhost::Engine &engine() { return engine_; }
  Value trace() { return engine_.singleton("JobTrace"); }
  std::size_t count_prints(std::string_view fragment) const {
    return engine_.prints_containing(fragment).size();
  }

 private:
  qjhost::Engine engine_;
};

// "#<id>", as a sink's log shows an object argument.
std::string ref(const Value &object);

// The binding's handle of a host object (in-process tests only).
gdx::Object handle(const Value &object);

// A sink object (JobTraceSink unless another class is named) with a script whose four methods
// record their calls as text, thread-safely: "begin(#<owner>, &<operation>, <kind>, <correlation>)",
// "end(<token>)", "register_owner(#<owner>, &<label>)", "register_thread(&<label>)". An object
// shows as #id, a StringName as &text, a String in quotes, an int in digits.
class RecordingSink {
 public:
  struct Seen {
    std::string call;
    std::thread::id thread;
  };
  // Runs inside each sink method, before it records (the method's name and the call).
  using Inside = std::function<void(std::string_view method, const qjhost::Call &call)>;

  explicit RecordingSink(qjhost::Engine &engine, std::string_view class_name = "JobTraceSink");

  Value object;  // the test's reference to the sink (reset it to let the sink go)
  qjhost::ObjectId id() const { return id_; }

  std::vector<std::string> calls() const;
  std::vector<Seen> seen() const;
  std::int64_t begin_calls() const;
  void clear();
  // What "begin" returns from now on (an int 1 at first).
  void set_begin_result(Value result);
  // Set before the sink is called from other threads.
  void set_inside(Inside inside);

 private:
  struct State;
  std::shared_ptr<State> state_;
  qjhost::ObjectId id_ = 0;
};

}  // namespace qj::trace_test
