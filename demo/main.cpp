// The demo: loads the built extension into the simulated engine the way Godot does, then shows
// what a script sees of it: its classes with their methods, properties, signals and enums, and
// a few calls made by name as GDScript would make them.
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qjhost/host.h"

namespace {

// Asks the engine for three lists by class name. Each entry is a dictionary read by key, and a
// class without signals simply prints no signal lines.
void show_class(qjhost::Engine &engine, const std::string &name) {
  std::printf("class %s extends %s\n", name.c_str(), engine.parent_class(name).c_str());
  const qjhost::Value methods = engine.class_method_list(name);
  for (std::size_t i = 0; i < methods.size(); ++i) {
    const qjhost::Value method = methods.at(i);
    // Starts empty for each method. Only names after the first get a separator, so arguments a and
    // b give "a, b" and a method without arguments prints "()".
    std::string args;
    const qjhost::Value arg_list = method.get("args");
    for (std::size_t a = 0; a < arg_list.size(); ++a)
      args += (a ? ", " : "") + arg_list.at(a).get("name").as_string();
    std::printf("  func %s(%s)\n", method.get("name").as_string().c_str(), args.c_str());
  }
  const qjhost::Value properties = engine.class_property_list(name);
  for (std::size_t i = 0; i < properties.size(); ++i)
    std::printf("  var %s\n", properties.at(i).get("name").as_string().c_str());
  const qjhost::Value signals = engine.class_signal_list(name);
  for (std::size_t i = 0; i < signals.size(); ++i)
    std::printf("  signal %s\n", signals.at(i).get("name").as_string().c_str());
}

// A trace sink as a script would write it: it extends JobTraceSink and defines the four methods
// that JobTrace calls by name, from any thread.
std::shared_ptr<qjhost::Script> span_recorder(std::mutex &lock, std::vector<std::string> &lines) {
  // The script keeps references to the caller's lock and lines, so both must outlive the last call
  // into it.
  auto script = std::make_shared<qjhost::Script>();
  script->path = "res://span_recorder.gd";
  // Each method below gets its own copy of this closure, but the captures are references, so all
  // the copies write to one list under one lock.
  auto note = [&lock, &lines](std::string line) {
    std::lock_guard guard(lock);
    lines.push_back(std::move(line));
  };
  // Reads indexes 1 and 2, so it needs at least three arguments, while show_tracing passes
  // JobTrace only an owner and a name.
  script->methods["begin"] = [note](const qjhost::Call &c) {
    note("begin " + c.args[1].as_string() + " kind " + std::to_string(c.args[2].as_int()));
    // Each begin answers with the same 1, which is enough for the single span show_tracing opens.
    return qjhost::Value(1);
  };
  script->methods["end"] = [note](const qjhost::Call &c) {
    note("end " + std::to_string(c.args[0].as_int()));
    return qjhost::Value();
  };
  script->methods["register_owner"] = [note](const qjhost::Call &c) {
    note("register_owner " + c.args[1].as_string());
    return qjhost::Value();
  };
  script->methods["register_thread"] = [note](const qjhost::Call &c) {
    note("register_thread " + c.args[0].as_string());
    return qjhost::Value();
  };
  return script;
}

// Gives JobTrace a scripted sink, sends it one registration and one span, and prints what the sink
// noted.
void show_tracing(qjhost::Engine &engine) {
  std::mutex lock;
  std::vector<std::string> lines;
  const qjhost::Value trace = engine.singleton("JobTrace");
  const qjhost::Value sink = engine.instantiate("JobTraceSink");
  // Attached before the trace gets the sink, so that JobTrace is not handed an object that still
  // lacks the four methods.
  engine.attach_script(sink, span_recorder(lock, lines));
  engine.set(trace, "sink", sink);
  engine.set(trace, "enabled", qjhost::Value(true));
  const qjhost::Value owner = engine.instantiate("JobVersion");
  engine.call_ok(trace, "register_owner", {owner, qjhost::Value::string_name("version probe")});
  // The token begin returns is kept, because end takes nothing else to tell which span it closes.
  const qjhost::Value token =
      engine.call_ok(trace, "begin", {owner, qjhost::Value::string_name("load level")});
  engine.call_ok(trace, "end", {token});
  // Takes the sink away while lock and lines still exist, since its script writes to both by
  // reference.
  engine.set(trace, "sink", qjhost::Value());
  // Locked only after the last call into the trace. A sink method called on this thread while the
  // mutex is held would lock it twice, which std::mutex does not allow.
  std::lock_guard guard(lock);
  for (const std::string &line : lines) std::printf("  sink got: %s\n", line.c_str());
}

}  // namespace

// A script's burst: ten jobs of three ids on a queue of two Godot threads with batch size 4; the
// batched listener prints what each dispatch hands it.
void show_burst(qjhost::Engine &engine) {
  // The first two values name the class and the method, and the rest go to create, where 4 is the
  // batch size and 2 the thread count.
  const qjhost::Value queue = engine.call_ok(engine.singleton("ClassDB"), "class_call_static",
                                             {qjhost::Value("JobQueue"), qjhost::Value::string_name("create"),
                                              qjhost::Value(1), qjhost::Value(4), qjhost::Value(2)});
  std::printf("queue: %s\n", engine.get(queue, "id").as_string().c_str());
  // A plain int changed without a lock, so the listener must run on the thread that reads it
  // below.
  int batches = 0;
  // Connected before anything is enqueued, so that no batch goes by uncounted.
  engine.connect(queue, "batched", engine.callable([&](const qjhost::Call &c) {
    ++batches;
    std::printf("  batched(%s, %zu jobs)\n", c.args[0].as_string().c_str(), c.args[1].size());
    return qjhost::Value();
  }));
  qjhost::Value jobs = qjhost::Value::array();
  // Five "move", three "path" and two "sound", ten in all.
  const char *ids[] = {"move", "path", "move", "sound", "path", "move", "move", "path", "sound", "move"};
  for (const char *id : ids) {
    qjhost::Value job = engine.instantiate("Job");
    engine.set(job, "id", qjhost::Value::string_name(id));
    engine.set(job, "workload",
               engine.callable([](const qjhost::Call &) { return qjhost::Value::dictionary(); }));
    jobs.push_back(job);
  }
  std::printf("enqueue_array -> %lld\n",
              static_cast<long long>(engine.call_ok(queue, "enqueue_array", {jobs}).as_int()));
  const qjhost::Value stats = engine.get(queue, "stats");
  // The 10 must match the length of ids: with nine jobs the condition would not become true.
  engine.frames_until([&] { return engine.get(stats, "delivered").as_int() == 10; });
  std::printf("delivered %lld in %d batches, %zu deferred dispatches\n",
              static_cast<long long>(engine.get(stats, "delivered").as_int()), batches,
              engine.deferred_calls("JobQueue.dispatch"));
  // Shut down before returning, because the connected listener refers to the local batches.
  engine.call_ok(queue, "shutdown");
}

// Loads, initializes and starts the engine, runs the three parts of the demo, then goes down in
// reverse order. A failed load returns 1 before anything was initialized.
int main() {
  qjhost::Engine engine;
  if (!engine.load_extension(QJ_GDEXTENSION, QJ_PROJECT_DIR)) {
    std::fprintf(stderr, "the extension did not load\n");
    return 1;
  }
  engine.initialize(qjhost::InitMode::Editor);
  engine.startup();

  std::printf("== classes the extension registered\n");
  for (const std::string &name : engine.registered_classes()) show_class(engine, name);

  std::printf("\n== a script's view\n");
  const qjhost::Value version = engine.instantiate("JobVersion");
  std::printf("JobVersion.new().version() -> \"%s\"\n",
              engine.call_ok(version, "version").as_string().c_str());
  if (engine.class_exists("JobTrace")) {
    // A constant without an integer value prints as -1.
    for (const std::string &constant : engine.class_enum_constants("JobTrace", "Kind"))
      std::printf("JobTrace.Kind.%s = %lld\n", constant.c_str(),
                  static_cast<long long>(engine.class_integer_constant("JobTrace", constant).value_or(-1)));
  }
  std::printf("class reference documents loaded by the editor: %zu\n", engine.docs().size());

  std::printf("\n== tracing through JobTrace with a script sink\n");
  show_tracing(engine);

  std::printf("\n== a burst of jobs on a JobQueue\n");
  show_burst(engine);

  engine.frames(2);
  engine.shutdown();
  engine.deinitialize();
  return 0;
}
