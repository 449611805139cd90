/*
 * Loads the library into a host engine and builds sinks whose script methods log each call as
 * text. A call on the sink object runs a lambda that formats the arguments, appends the line with
 * its thread id to a shared state and, for begin, returns the token a test has chosen. Tests read
 * the log through copies made under the lock, so they can do so while other threads report and
 * after the sink object is gone.
 */
#include <gtest/gtest.h>

#include "gdx/variant.h"
#include "lib/entry.h"
#include "trace_fixture.h"

namespace qj::trace_test {

TraceHost::TraceHost(Load load, qjhost::InitMode mode) {
  const bool loaded = load == Load::Extension ? engine_.load_extension(QJ_GDEXTENSION, QJ_PROJECT_DIR)
                                              : engine_.load_entry(&quelt_jobs_library_init);
  // A fatal ASSERT cannot be used in a constructor, so a failed load is recorded and initialize
  // still runs.
  EXPECT_TRUE(loaded);
  engine_.initialize(mode);
}

std::string ref(const Value &object) {
  return "#" + std::to_string(object.object_id());
}

gdx::Object handle(const Value &object) {
  return gdx::Variant::from_raw(object.raw()).to_object();
}

namespace {

std::string show(const Value &value) {
  switch (value.type()) {
    case QGD_TYPE_OBJECT:
      return ref(value);
    case QGD_TYPE_STRING_NAME:
      return "&" + value.as_string();
    case QGD_TYPE_STRING:
      return "\"" + value.as_string() + "\"";
    case QGD_TYPE_INT:
      return std::to_string(value.as_int());
    default:
      return "<type " + std::to_string(static_cast<int>(value.type())) + ">";
  }
}

}  // namespace

struct RecordingSink::State {
  mutable std::mutex mutex;
  std::vector<Seen> seen;
  Value begin_result{std::int64_t{1}};
  Inside inside;
  std::atomic<std::int64_t> begin_calls{0};

  Value record(std::string_view method, const qjhost::Call &call) {
    // Runs before the lock is taken: the callback may make the sink record again on this thread,
    // and the mutex is not recursive, so holding it here would deadlock. Such a nested call lands
    // in the log ahead of the outer one.
    if (inside) inside(method, call);
    std::string text(method);
    text += '(';
    for (std::size_t i = 0; i < call.args.size(); ++i) {
      if (i > 0) text += ", ";
      text += show(call.args[i]);
    }
    text += ')';
    std::lock_guard lock(mutex);
    seen.push_back(Seen{std::move(text), std::this_thread::get_id()});
    if (method != "begin") return Value();
    // clear() leaves this counter alone, so it covers every begin over the sink's whole life.
    begin_calls.fetch_add(1);
    return begin_result;
  }
};

RecordingSink::RecordingSink(qjhost::Engine &engine, std::string_view class_name)
    : state_(std::make_shared<State>()) {
  object = engine.instantiate(class_name);
  // Stored separately so that the id is still known after a test resets object.
  id_ = object.object_id();
  auto script = std::make_shared<qjhost::Script>();
  script->path = "res://span_recorder.gd";
  for (const char *method : {"begin", "end", "register_owner", "register_thread"}) {
    // The script holds the state, not the sink: no cycle keeps the sink alive.
    script->methods[method] = [state = state_, method](const qjhost::Call &call) {
      return state->record(method, call);
    };
  }
  engine.attach_script(object, script);
}

std::vector<std::string> RecordingSink::calls() const {
  std::vector<std::string> out;
  for (const Seen &s : seen()) out.push_back(s.call);
  return out;
}

std::vector<RecordingSink::Seen> RecordingSink::seen() const {
  std::lock_guard lock(state_->mutex);
  return state_->seen;
}

std::int64_t RecordingSink::begin_calls() const {
  return state_->begin_calls.load();
}

void RecordingSink::clear() {
  std::lock_guard lock(state_->mutex);
  state_->seen.clear();
}

void RecordingSink::set_begin_result(Value result) {
  std::lock_guard lock(state_->mutex);
  state_->begin_result = std::move(result);
}

void RecordingSink::set_inside(Inside inside) {
  state_->inside = std::move(inside);
}

}  // namespace qj::trace_test

// In sanitized builds: this toolchain's LeakSanitizer can crash at exit while it scans the
// dynamic TLS of the dlopen'd extension (the binding's thread_locals), failing a test that
// passed. Not scanning TLS as roots can only report more, never hide a leak.
extern "C" __attribute__((visibility("default"), used)) const char *__lsan_default_options() {
  return "use_tls=0";
}
