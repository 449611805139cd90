#include "trace/sink.h"

#include <utility>

#include "gdx/variant.h"

namespace qj {

std::atomic<bool> Trace::ENABLED{false};
NativeSinkSlot Trace::NATIVE_SINK;
std::atomic<std::uint64_t> Trace::SCRIPT_SINK{0};
ScriptSinkHold &Trace::SCRIPT_SINK_HOLD = *new ScriptSinkHold();

namespace {

// The sink one report goes to, with the references that keep it alive for the call. Built and
// used on the calling thread.
struct ChosenSink {
  std::shared_ptr<TraceSink> native;
  std::shared_ptr<const gdx::Ref<>> held;  // keeps a RefCounted script sink alive for the call
  gdx::Object script;                      // the script sink to call; null with no sink

  bool empty() const { return native == nullptr && script.is_null(); }
};

ChosenSink choose_sink() {
  ChosenSink chosen;
  {
    std::shared_lock lock(Trace::NATIVE_SINK.lock);
    chosen.native = Trace::NATIVE_SINK.sink;
  }
  if (chosen.native != nullptr) return chosen;
  if (Trace::SCRIPT_SINK.load(std::memory_order_acquire) == 0) return chosen;
  std::uint64_t id = 0;
  {
    std::shared_lock lock(Trace::SCRIPT_SINK_HOLD.lock);
    id = Trace::SCRIPT_SINK.load(std::memory_order_relaxed);
    chosen.held = Trace::SCRIPT_SINK_HOLD.sink;
  }
  if (chosen.held != nullptr) {
    chosen.script = chosen.held->object();
  } else if (id != 0) {
    // Nothing can hold an Object sink: it is looked up on every report, and one that has been
    // freed is skipped without a word (its id stays installed).
    chosen.script = gdx::Object::from_id(gdx::ObjectId(id));
  }
  return chosen;
}

// How deeply sink calls nest on one thread: a sink that reports from inside itself gets its
// nested reports up to this depth, and no further, so that a sink that reports every report it
// gets cannot run the thread out of stack. Trivially destructible (see the binding's thread stack).
constexpr int kMaxSinkDepth = 16;
thread_local int t_sink_depth = 0;

class SinkDepth {
 public:
  SinkDepth() : entered_(t_sink_depth < kMaxSinkDepth) {
    if (entered_) ++t_sink_depth;
  }
  ~SinkDepth() {
    if (entered_) --t_sink_depth;
  }
  SinkDepth(const SinkDepth &) = delete;
  SinkDepth &operator=(const SinkDepth &) = delete;
  bool entered() const { return entered_; }

 private:
  const bool entered_;
};

// The hooks report to sinks written by others: nothing a sink raises reaches the caller, which
// may be an executor's or a lane's thread. A report past the nesting cap is dropped.
template <class F>
void shielded(F &&report) {
  try {
    const SinkDepth depth;
    if (depth.entered()) report();
  } catch (...) {
  }
}

// A report that names something, to whichever sink is installed: the name is made only when a
// sink will hear it.
template <class ToNative, class ToScript>
void report_named(std::string_view text, ToNative &&to_native, ToScript &&to_script) {
  shielded([&] {
    const ChosenSink sink = choose_sink();
    if (sink.empty()) return;
    const gdx::StringName name(text);
    if (sink.native != nullptr) {
      to_native(*sink.native, name);
    } else {
      to_script(sink.script, name);
    }
  });
}

}  // namespace

std::int64_t Trace::begin(const gdx::Object &owner, std::string_view operation, JobTraceKind kind,
                          std::int64_t correlation) {
  if (!enabled()) return 0;
  std::int64_t token = 0;
  report_named(
      operation,
      [&](TraceSink &sink, const gdx::StringName &name) {
        token = sink.begin(owner.id(), name, kind, correlation);
      },
      [&](const gdx::Object &sink, const gdx::StringName &name) {
        const gdx::Variant result = sink.call(GDX_NAME("begin"), owner, name, to_int(kind), correlation);
        // Only an int is a token: anything else (null, float, bool, text) opens no span.
        if (result.type() == QGD_TYPE_INT) token = result.to_int();
      });
  return token;
}

void Trace::end(std::int64_t token) {
  if (token == 0) return;
  shielded([&] {
    const ChosenSink sink = choose_sink();
    if (sink.native != nullptr) {
      sink.native->end(token);
    } else if (!sink.script.is_null()) {
      sink.script.call(GDX_NAME("end"), token);
    }
  });
}

void Trace::register_owner(const gdx::Object &owner, std::string_view label) {
  report_named(
      label, [&](TraceSink &sink, const gdx::StringName &name) { sink.register_owner(owner.id(), name); },
      [&](const gdx::Object &sink, const gdx::StringName &name) {
        sink.call(GDX_NAME("register_owner"), owner, name);
      });
}

void Trace::register_thread(std::string_view label) {
  report_named(
      label, [](TraceSink &sink, const gdx::StringName &name) { sink.register_thread(name); },
      [](const gdx::Object &sink, const gdx::StringName &name) {
        // Made on the calling thread, which is how the sink learns whose name it is.
        sink.call(GDX_NAME("register_thread"), name);
      });
}

Trace::Removed Trace::replace_script_sink(gdx::ObjectId id) {
  Removed removed;
  // The reference is taken before any lock: taking it is an engine call.
  std::shared_ptr<const gdx::Ref<>> held;
  if (const gdx::Object object = gdx::Object::from_id(id); !object.is_null()) {
    gdx::Ref<> ref = gdx::Ref<>::from_object(object);
    if (!ref.is_null()) held = std::make_shared<const gdx::Ref<>>(std::move(ref));
  }
  {
    std::unique_lock lock(NATIVE_SINK.lock);
    removed.native = std::exchange(NATIVE_SINK.sink, nullptr);
  }
  {
    std::unique_lock lock(SCRIPT_SINK_HOLD.lock);
    removed.script = std::exchange(SCRIPT_SINK_HOLD.sink, std::move(held));
    SCRIPT_SINK.exchange(id.value, std::memory_order_acq_rel);
  }
  return removed;
}

void Trace::install_script_sink(gdx::ObjectId id) {
  try {
    Removed released = replace_script_sink(id);
  } catch (...) {
  }
}

Trace::Removed Trace::remove_sinks() {
  Removed removed;
  {
    std::unique_lock lock(SCRIPT_SINK_HOLD.lock);
    SCRIPT_SINK.exchange(0, std::memory_order_acq_rel);
    removed.script = std::exchange(SCRIPT_SINK_HOLD.sink, nullptr);
  }
  {
    std::unique_lock lock(NATIVE_SINK.lock);
    removed.native = std::exchange(NATIVE_SINK.sink, nullptr);
  }
  return removed;
}

void Trace::clear_sink() {
  try {
    Removed released = remove_sinks();
  } catch (...) {
  }
}

void Trace::install_native_sink(std::shared_ptr<TraceSink> sink) {
  std::shared_ptr<TraceSink> previous;
  {
    std::unique_lock lock(NATIVE_SINK.lock);
    previous = std::exchange(NATIVE_SINK.sink, std::move(sink));
  }
  // previous goes here, after the lock.
}

}  // namespace qj
