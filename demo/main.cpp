// The demo: loads the built extension into the simulated engine the way Godot does, then shows
// what a script sees of it: its classes with their methods, properties, signals and enums, and
// a few calls made by name as GDScript would make them.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qjhost/host.h"
#include "qjhost/rendering.h"

namespace {

// Uses only the engine's reflection calls, so it shows what was registered under the name, not
// what the C++ classes declare.
void show_class(qjhost::Engine &engine, const std::string &name) {
  std::printf("class %s extends %s\n", name.c_str(), engine.parent_class(name).c_str());
  const qjhost::Value methods = engine.class_method_list(name);
  for (std::size_t i = 0; i < methods.size(); ++i) {
    const qjhost::Value method = methods.at(i);
    std::string args;
    const qjhost::Value arg_list = method.get("args");
    // The separator goes in front of each argument but the first, so arguments a and b print as
    // "a, b" and an empty list prints as "()".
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
  auto script = std::make_shared<qjhost::Script>();
  script->path = "res://span_recorder.gd";
  // Each method below keeps its own copy of note, but all copies refer to the caller's one mutex
  // and vector. Both must therefore outlive every call the sink can still receive. The line is
  // built before the lock is taken, which keeps the locked part short.
  auto note = [&lock, &lines](std::string line) {
    std::lock_guard guard(lock);
    lines.push_back(std::move(line));
  };
  script->methods["begin"] = [note](const qjhost::Call &c) {
    note("begin " + c.args[1].as_string() + " kind " + std::to_string(c.args[2].as_int()));
    // A span token as a script would return it. It is the same for every span, which is enough
    // here because show_tracing opens just one.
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

void show_tracing(qjhost::Engine &engine) {
  std::mutex lock;
  std::vector<std::string> lines;
  const qjhost::Value trace = engine.singleton("JobTrace");
  const qjhost::Value sink = engine.instantiate("JobTraceSink");
  // The script is attached before the sink is handed to JobTrace, so the four methods can already
  // be found by name when the first call arrives.
  engine.attach_script(sink, span_recorder(lock, lines));
  engine.set(trace, "sink", sink);
  engine.set(trace, "enabled", qjhost::Value(true));
  const qjhost::Value owner = engine.instantiate("JobVersion");
  engine.call_ok(trace, "register_owner", {owner, qjhost::Value::string_name("version probe")});
  // The token from begin is what end needs to close the same span, so it is kept and passed back
  // unchanged.
  const qjhost::Value token =
      engine.call_ok(trace, "begin", {owner, qjhost::Value::string_name("load level")});
  engine.call_ok(trace, "end", {token});
  // Detaches the sink before the local mutex and vector go away, since the script's methods hold
  // references to both.
  engine.set(trace, "sink", qjhost::Value());
  // The sink may be called from other threads, so even this read of the lines takes the lock.
  std::lock_guard guard(lock);
  for (const std::string &line : lines) std::printf("  sink got: %s\n", line.c_str());
}

}  // namespace

// A script's burst: ten jobs of three ids on a queue of two Godot threads with batch size 4; the
// batched listener prints what each dispatch hands it.
void show_burst(qjhost::Engine &engine) {
  // A static method has no instance to call it on, so the call goes through ClassDB: class name,
  // method name, then the method's own arguments. Of these, 4 is the batch size and 2 the thread
  // count.
  const qjhost::Value queue = engine.call_ok(engine.singleton("ClassDB"), "class_call_static",
                                             {qjhost::Value("JobQueue"), qjhost::Value::string_name("create"),
                                              qjhost::Value(1), qjhost::Value(4), qjhost::Value(2)});
  std::printf("queue: %s\n", engine.get(queue, "id").as_string().c_str());
  int batches = 0;
  // The listener holds a reference to the local batches counter, so the queue has to be shut down
  // before this function returns.
  engine.connect(queue, "batched", engine.callable([&](const qjhost::Call &c) {
    ++batches;
    std::printf("  batched(%s, %zu jobs)\n", c.args[0].as_string().c_str(), c.args[1].size());
    return qjhost::Value();
  }));
  qjhost::Value jobs = qjhost::Value::array();
  // Five "move", three "path" and two "sound", interleaved so that jobs with the same id do not
  // simply arrive side by side.
  const char *ids[] = {"move", "path", "move", "sound", "path", "move", "move", "path", "sound", "move"};
  for (const char *id : ids) {
    qjhost::Value job = engine.instantiate("Job");
    engine.set(job, "id", qjhost::Value::string_name(id));
    // Each job returns an empty dictionary; the section is about how deliveries are grouped, not
    // about results.
    engine.set(job, "workload",
               engine.callable([](const qjhost::Call &) { return qjhost::Value::dictionary(); }));
    jobs.push_back(job);
  }
  std::printf("enqueue_array -> %lld\n",
              static_cast<long long>(engine.call_ok(queue, "enqueue_array", {jobs}).as_int()));
  // The stats object is fetched once and its fields are read again on each check, so this relies
  // on it being live and not a snapshot.
  const qjhost::Value stats = engine.get(queue, "stats");
  // The count must equal the number of ids above. If an id is added or removed without changing
  // it, the wait stops early or never sees its value.
  engine.frames_until([&] { return engine.get(stats, "delivered").as_int() == 10; });
  std::printf("delivered %lld in %d batches, %zu deferred dispatches\n",
              static_cast<long long>(engine.get(stats, "delivered").as_int()), batches,
              engine.deferred_calls("JobQueue.dispatch"));
  engine.call_ok(queue, "shutdown");
}

// A COMPUTE job that doubles a buffer with a kernel and reads the doubled values back, and a
// RENDER job that reports the device it was given, both on the shared render context's lanes.
// The host stands in for a GPU: a registered C++ kernel runs where a compiled shader would.
void show_compute(qjhost::Engine &engine) {
  using qjhost::Value;
  // The mode belongs to the simulated rendering module and not to this engine object, so it stays
  // in force after this function returns. That is why main runs this section last, after the job
  // that has to find no device.
  qjhost::rendering::set_mode(qjhost::rendering::Mode::Device);
  qjhost::rendering::ComputeKernel kernel;
  // Declares one set, numbered 0, with one binding, numbered 0. The kernel body looks its buffer
  // up under the same pair, {0, 0}, so the two must change together.
  kernel.sets = {{0, {{0, 8, 0, true}}}};
  kernel.run = [](qjhost::rendering::KernelDispatch &d) {
    // A reference, so the doubled values land in the buffer that _read_buffer reads later. A copy
    // here would lose them.
    std::vector<std::uint8_t> &bytes = *d.buffers[{0, 0}];
    // Walks whole 32-bit integers and ignores up to three leftover bytes. The memcpy calls avoid
    // reading an int through a byte pointer of unknown alignment. The input 1, 2, 3, 4 becomes 2,
    // 4, 6, 8.
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
      std::int32_t v;
      std::memcpy(&v, &bytes[i], 4);
      v *= 2;
      std::memcpy(&bytes[i], &v, 4);
    }
  };
  // The name is the link between shader and kernel: the bytecode made below for "double.glsl"
  // leads the host back to this registration, so both strings must match.
  qjhost::rendering::register_kernel("double.glsl", kernel);
  const Value spirv = engine.instantiate("RDShaderSPIRV");
  engine.set(spirv, "bytecode_compute",
             Value::packed_bytes(qjhost::rendering::kernel_bytecode("double.glsl")));
  const Value shader = engine.instantiate("RDShaderFile");
  engine.call_ok(shader, "set_bytecode", {spirv});
  // Gives the resource built in memory a project path, as if it had been loaded from there; no
  // shader file is read.
  engine.call_ok(shader, "take_over_path", {Value("res://shaders/double.glsl")});

  // class_name DoubleJob extends Job: the script's three compute hooks.
  auto script = std::make_shared<qjhost::Script>();
  script->path = "res://double_job.gd";
  // A slot shared by two hooks: _provide_uniforms stores the buffer's uniform in it and _compute
  // reads it. The lambdas copy the pointer, not the value, so the second sees what the first
  // wrote. _provide_uniforms must therefore run first.
  auto uniform = std::make_shared<Value>();
  script->methods["_provide_shader"] = [shader](const qjhost::Call &) { return shader; };
  script->methods["_provide_uniforms"] = [uniform](const qjhost::Call &c) {
    // Sixteen bytes hold four 32-bit integers. Value i + 1 goes to offset i * 4, so the last one,
    // 4, fills bytes 12 to 15.
    std::vector<std::uint8_t> bytes(16);
    for (std::int32_t i = 0; i < 4; ++i) {
      const std::int32_t v = i + 1;
      std::memcpy(&bytes[static_cast<std::size_t>(i) * 4], &v, 4);
    }
    *uniform =
        qjhost::Engine::current().call_ok(c.self, "_provide_storage_buffer", {Value::packed_bytes(bytes)});
    // The hook returns an array of sets, each a dictionary from a uniform's name to the uniform.
    // One set with one entry matches the single binding the kernel declares.
    Value set = Value::dictionary();
    set.set(Value("data"), *uniform);
    Value sets = Value::array();
    sets.push_back(set);
    return sets;
  };
  script->methods["_compute"] = [uniform](const qjhost::Call &c) {
    Value out = Value::dictionary();
    // Reads the buffer back through the stored uniform, so the bytes come from the buffer the
    // kernel worked on and not from the input array.
    out.set(Value("doubled"), qjhost::Engine::current().call_ok(c.self, "_read_buffer", {*uniform}));
    return out;
  };
  const Value compute = engine.instantiate("Job");
  engine.set(compute, "id", Value::string_name("double"));
  engine.attach_script(compute, script);
  engine.set(compute, "kind", Value(2));
  engine.set(compute, "group_size", Value::vector3i(1, 1, 1));

  auto render_script = std::make_shared<qjhost::Script>();
  render_script->path = "res://probe_job.gd";
  // Asks the job itself for its _rd, and reports "none" when that is not a live object, so the
  // output shows whether the job really got a device.
  render_script->methods["_render"] = [](const qjhost::Call &c) {
    Value out = Value::dictionary();
    const Value rd = qjhost::Engine::current().get(c.self, "_rd");
    out.set(Value("device"), Value(rd.object_alive() ? "a local RenderingDevice" : "none"));
    return out;
  };
  const Value render = engine.instantiate("Job");
  engine.set(render, "id", Value::string_name("probe"));
  engine.attach_script(render, render_script);
  engine.set(render, "kind", Value(1));

  const Value queue = engine.instantiate("JobQueue");
  engine.call_ok(queue, "enqueue", {compute});
  engine.call_ok(queue, "enqueue", {render});
  // The two jobs finish independently, so the wait needs both to reach the final status before
  // either one's results are read.
  engine.frames_until([&] {
    return engine.get(compute, "status").as_int() == 4 && engine.get(render, "status").as_int() == 4;
  });
  const std::vector<std::uint8_t> doubled = engine.get(compute, "results").get(Value("doubled")).as_bytes();
  std::printf("compute job 'double': [1, 2, 3, 4] ->");
  // With no bytes in the result the loop prints nothing, and the failure code on the next line
  // tells why the values are absent.
  for (std::size_t i = 0; i + 4 <= doubled.size(); i += 4) {
    std::int32_t v;
    std::memcpy(&v, &doubled[i], 4);
    std::printf(" %d", v);
  }
  std::printf(" (failure %lld)\n", static_cast<long long>(engine.get(compute, "failure").as_int()));
  std::printf("render job 'probe': ran with %s on %s\n",
              engine.get(render, "results").get(Value("device")).as_string().c_str(),
              engine.get(engine.get(render, "_render_lane"), "index").as_int() >= 0 ? "a lane" : "no lane");
  engine.call_ok(queue, "shutdown");
}

// A game's view of Jobs: a consumer for one job id, then jobs at HIGH; the consumer prints the
// batch it gets. The singleton ticks with every frame.
void show_jobs(qjhost::Engine &engine) {
  const qjhost::Value jobs = engine.singleton("Jobs");
  std::printf("Jobs is a %s named %s\n", engine.call_ok(jobs, "get_class").as_string().c_str(),
              engine.call_ok(jobs, "get_name").as_string().c_str());
  int consumed = 0;
  engine.call_ok(jobs, "using",
                 {qjhost::Value::string_name("path"), engine.callable([&](const qjhost::Call &c) {
                    // Adds the size of the batch, not 1 per call, so the wait below works whether
                    // the three jobs come together or in several batches.
                    consumed += static_cast<int>(c.args[0].size());
                    std::printf("  consumer got %zu 'path' jobs\n", c.args[0].size());
                    return qjhost::Value();
                  })});
  qjhost::Value batch = qjhost::Value::array();
  for (int i = 0; i < 3; ++i) {
    qjhost::Value job = engine.instantiate("Job");
    engine.call_ok(job, "set_id", {qjhost::Value::string_name("path")});
    // The loop index is captured by value because the workload runs after the loop has moved on.
    // The three jobs return lengths 10, 11 and 12.
    engine.set(job, "workload", engine.callable([i](const qjhost::Call &) {
      qjhost::Value results = qjhost::Value::dictionary();
      results.set(qjhost::Value("length"), qjhost::Value(10 + i));
      return results;
    }));
    batch.push_back(job);
  }
  std::printf(
      "Jobs.enqueue_array(jobs, JobQueue.Priority.HIGH) -> %lld\n",
      static_cast<long long>(engine.call_ok(jobs, "enqueue_array", {batch, qjhost::Value(2)}).as_int()));
  engine.frames_until([&] { return consumed == 3; });
  std::printf("Jobs.queues: %s\n", engine.get(jobs, "queues").to_string().c_str());
  // Removes the consumer before returning, since its callable refers to the local consumed
  // counter.
  engine.call_ok(jobs, "stop_using", {qjhost::Value::string_name("path")});
}

// A JobWorker in the scene tree with a queue of its own registered: leaving the tree stops it,
// entering again restarts it.
void show_worker_in_tree(qjhost::Engine &engine) {
  const qjhost::Value worker = engine.instantiate("JobWorker");
  engine.call_ok(worker, "set_name", {qjhost::Value::string_name("AudioJobs")});
  // The lambda copies only a pointer to a string literal, which lives as long as the program. The
  // callbacks therefore stay valid when the worker emits after this function's locals are gone.
  for (const char *signal : {"stopping", "restarted"})
    engine.connect(worker, signal, engine.callable([signal](const qjhost::Call &) {
      std::printf("  AudioJobs: %s\n", signal);
      return qjhost::Value();
    }));
  // The signals are connected before the worker enters the tree, so no emission is missed.
  engine.add_child(engine.root(), worker);
  const qjhost::Value own =
      engine.call_ok(engine.singleton("ClassDB"), "class_call_static",
                     {qjhost::Value("JobQueue"), qjhost::Value::string_name("create_with_driver"),
                      qjhost::Value(0), qjhost::Value(1), qjhost::Value(16), qjhost::Value(1)});
  std::printf("register(%s) -> %s\n", engine.get(own, "id").as_string().c_str(),
              engine.call_ok(worker, "register", {own}).as_bool() ? "true" : "false");
  qjhost::Value job = engine.instantiate("Job");
  engine.call_ok(job, "set_id", {qjhost::Value::string_name("mix")});
  engine.set(job, "workload",
             engine.callable([](const qjhost::Call &) { return qjhost::Value::dictionary(); }));
  engine.call_ok(worker, "park", {job, qjhost::Value(0)});
  // Printed before any frame runs, to show the job while it is still parked. The line is left open
  // and the number after the wait completes it.
  std::printf("parked: %lld, delivered after the frames: ",
              static_cast<long long>(engine.call_ok(worker, "get_stat_parked").as_int()));
  engine.frames_until([&] { return engine.get(engine.get(worker, "stats"), "delivered").as_int() == 1; });
  std::printf("%lld\n",
              static_cast<long long>(engine.get(engine.get(worker, "stats"), "delivered").as_int()));
  engine.remove_child(engine.root(), worker);
  // Read between removal and re-entry, the only point where the worker is stopped but still
  // exists.
  std::printf("  outside the tree, exiting = %s\n",
              engine.get(worker, "exiting").as_bool() ? "true" : "false");
  engine.add_child(engine.root(), worker);
  // Nodes are not reference counted, so dropping the local value would not release the worker; it
  // has to be freed explicitly.
  engine.free(worker);
}

// A RENDER job: in this headless run there is no device, so with the CPU_PATH fallback it runs
// its CPU path on an executor.
void show_render_job(qjhost::Engine &engine) {
  const qjhost::Value jobs = engine.singleton("Jobs");
  qjhost::Value job = engine.instantiate("Job");
  engine.call_ok(job, "set_id", {qjhost::Value::string_name("shade")});
  engine.set(job, "kind", qjhost::Value(1));      // Job.Kind.RENDER
  engine.set(job, "fallback", qjhost::Value(2));  // Job.Fallback.CPU_PATH
  // This workload is the CPU path. It is set together with the fallback before the job is
  // enqueued, because the choice between device and CPU is made from the job's own properties.
  engine.set(job, "workload", engine.callable([](const qjhost::Call &) {
    qjhost::Value results = qjhost::Value::dictionary();
    results.set(qjhost::Value("shaded_on"), qjhost::Value("the CPU"));
    return results;
  }));
  engine.call_ok(jobs, "enqueue", {job});
  engine.frames_until([&] { return engine.get(job, "status").as_int() == 4; });
  std::printf("shade: results %s, failure %lld\n", engine.get(job, "results").to_string().c_str(),
              static_cast<long long>(engine.get(job, "failure").as_int()));
}

// The monitors the editor's monitor panel shows, read as the debugger reads them.
void show_monitors(qjhost::Engine &engine) {
  const qjhost::Value performance = engine.singleton("Performance");
  // The names are asked for at run time, so monitors added later are listed without a change here.
  const qjhost::Value names = engine.call_ok(performance, "get_custom_monitor_names");
  for (std::size_t i = 0; i < names.size(); ++i)
    std::printf("  %-28s %s\n", names.at(i).as_string().c_str(),
                engine.call_ok(performance, "get_custom_monitor", {names.at(i)}).to_string().c_str());
}

int main() {
  qjhost::Engine engine;
  // The extension has to be loaded before the engine is initialized, because its classes are
  // registered on the way up and the sections below look them up by name.
  if (!engine.load_extension(QJ_GDEXTENSION, QJ_PROJECT_DIR)) {
    std::fprintf(stderr, "the extension did not load\n");
    return 1;
  }
  // Editor mode is used so that the class reference is loaded too; its document count is printed
  // further down.
  engine.initialize(qjhost::InitMode::Editor);
  engine.startup();

  std::printf("== classes the extension registered\n");
  for (const std::string &name : engine.registered_classes()) show_class(engine, name);

  std::printf("\n== a script's view\n");
  const qjhost::Value version = engine.instantiate("JobVersion");
  std::printf("JobVersion.new().version() -> \"%s\"\n",
              engine.call_ok(version, "version").as_string().c_str());
  if (engine.class_exists("JobTrace")) {
    for (const std::string &constant : engine.class_enum_constants("JobTrace", "Kind"))
      std::printf("JobTrace.Kind.%s = %lld\n", constant.c_str(),
                  static_cast<long long>(engine.class_integer_constant("JobTrace", constant).value_or(-1)));
  }
  std::printf("class reference documents loaded by the editor: %zu\n", engine.docs().size());

  std::printf("\n== tracing through JobTrace with a script sink\n");
  show_tracing(engine);

  std::printf("\n== a burst of jobs on a JobQueue of its own\n");
  show_burst(engine);

  std::printf("\n== the Jobs singleton, with a batch consumer\n");
  show_jobs(engine);

  std::printf("\n== a JobWorker in the scene tree\n");
  show_worker_in_tree(engine);

  std::printf("\n== a RENDER job without a device\n");
  show_render_job(engine);

  std::printf("\n== the Jobs performance monitors\n");
  show_monitors(engine);

  std::printf("\n== a compute job and a render job on the render lanes\n");
  show_compute(engine);

  // Gives work deferred by the last section two more frames to run while the engine is still up.
  engine.frames(2);
  // Teardown mirrors the start in reverse: shutdown undoes startup, then deinitialize undoes
  // initialize.
  engine.shutdown();
  engine.deinitialize();
  return 0;
}
