// The render lanes demo: a render context with two lanes in an engine that has a rendering
// device, a lane task that runs on the least busy lane with that lane's own local device
// (building a compute pipeline and a buffer there), and the statistics a script reads.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "gdx/variant.h"
#include "lib/entry.h"
#include "qjhost/host.h"
#include "qjhost/rendering.h"
#include "render/context.h"

namespace {

using qjhost::Value;

// Serves the context's statistics and those of a single lane alike, so both objects must offer
// every field named here.
void show_stats(qjhost::Engine &engine, const char *what, const Value &stats) {
  std::printf("%s:", what);
  for (const char *field :
       {"lanes", "pending", "busy_usec", "sync_wait_peak_usec", "owned_rids", "cached_pipelines", "errors"}) {
    const std::int64_t value = engine.get(stats, field).as_int();
    // Busy time depends on the machine; the demo shows only that there was some.
    if (std::string(field) == "busy_usec") {
      // A busy time of 1532 prints as ">0", which keeps the output the same from run to run.
      std::printf(" %s=%s", field, value > 0 ? ">0" : "0");
    } else {
      std::printf(" %s=%lld", field, static_cast<long long>(value));
    }
  }
  std::printf("\n");
}

// The token must name a kernel that is already registered, since the bytecode is made from it. The
// path only labels the resource built here; nothing is loaded from it.
Value shader_file(qjhost::Engine &engine, const char *token, const char *path) {
  const Value spirv = engine.instantiate("RDShaderSPIRV");
  engine.call_ok(spirv, "set_stage_bytecode",
                 {Value(4), Value::packed_bytes(qjhost::rendering::kernel_bytecode(token))});
  const Value file = engine.instantiate("RDShaderFile");
  engine.call_ok(file, "set_bytecode", {spirv});
  engine.call_ok(file, "set_path", {Value(path)});
  return file;
}

}  // namespace

int main() {
  qjhost::Engine engine;
  // Set before the context is created, so that the context finds a rendering device when it looks
  // for one.
  qjhost::rendering::set_mode(qjhost::rendering::Mode::Device);
  qjhost::rendering::ComputeKernel kernel;
  // The kernel describes its layout but has no run function: the task below builds a pipeline from
  // it and never dispatches it.
  kernel.sets.push_back({0, {{0, 8, 0, true}}});
  kernel.local_size = {64, 1, 1};
  qjhost::rendering::register_kernel("double_values", kernel);
  engine.load_entry(&quelt_jobs_library_init);
  engine.initialize();
  engine.startup();

  std::printf("== a render context with two lanes\n");
  const Value context =
      engine.call_ok(engine.singleton("ClassDB"), "class_call_static",
                     {Value::string_name("JobRenderContext"), Value::string_name("create"), Value(2)});
  const Value lanes = engine.call_ok(context, "get_lanes");
  for (std::size_t i = 0; i < lanes.size(); ++i)
    std::printf("lane %lld\n", static_cast<long long>(engine.get(lanes.at(i), "index").as_int()));
  std::printf("is_device_available() -> %s\n",
              engine.call_ok(context, "is_device_available").as_bool() ? "true" : "false");
  show_stats(engine, "read_stats() before any lane runs", engine.call_ok(context, "read_stats"));

  std::printf("\n== a lane task, on the lane with its device\n");
  // The same object the script calls use, seen as its C++ class, because link() and submit() are
  // used natively here.
  const gdx::Ref<qj::JobRenderContext> native =
      gdx::Ref<qj::JobRenderContext>::from_variant(gdx::Variant::from_raw(context.raw()));
  const std::shared_ptr<qj::ContextLanes> shared = native->link();  // starts the lane threads
  const Value file = shader_file(engine, "double_values", "res://shaders/double_values.glsl");
  // The task writes report and buffer on a lane thread and this thread reads them. The flag orders
  // the two: it is stored after both writes and checked before the reads.
  std::atomic<bool> done{false};
  std::string report;
  Value buffer;
  const std::optional<qj::SubmitRefusal> refused =
      shared->submit(qj::LaneTask([&](const qj::LaneHandle &lane) {
                       // The handle carries the lane's object id, which is turned back into an
                       // engine object so that the task can call the lane by method name as a
                       // script would.
                       const Value own = engine.object_by_id(lane.lane_object());
                       const Value device = engine.call_ok(own, "get_device");
                       const Value pipeline = engine.call_ok(own, "get_compute_pipeline", {file});
                       buffer = engine.call_ok(device, "storage_buffer_create", {Value(64)});
                       Value rids = Value::typed_array(QGD_TYPE_RID);
                       rids.push_back(buffer);
                       engine.call_ok(own, "track_rids", {rids});
                       // The pipeline value is a dictionary, and the report needs at least two
                       // keys in it.
                       report = "ran on \"" + lane.name() + "\" with its own " +
                                std::string(device.object_id() != 0 ? "RenderingDevice" : "null device") +
                                "; cached pipeline keys: " + pipeline.keys()[0].as_string() + ", " +
                                pipeline.keys()[1].as_string();
                       // Must stay the last statement: anything written after it could be read by
                       // the main thread too early.
                       done.store(true);
                     }),
                     {});
  // An empty optional means the task was accepted. After a refusal the flag would never be set, so
  // there is no point in waiting.
  if (refused) {
    std::printf("the context refused the task\n");
    return 1;
  }
  // One deadline bounds both waits. If the task takes 5 seconds, the wait for pending work has the
  // other 15.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  std::printf("%s\n", report.c_str());
  // The lane reports the task's resources once the task has ended.
  while (engine.get(engine.call_ok(context, "read_stats"), "pending").as_int() > 0 &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();

  std::printf("\n== statistics\n");
  show_stats(engine, "context read_stats()", engine.call_ok(context, "read_stats"));
  for (std::size_t i = 0; i < lanes.size(); ++i)
    show_stats(engine, ("lane " + std::to_string(i) + " read_stats()").c_str(),
               engine.call_ok(lanes.at(i), "read_stats"));

  Value rids = Value::typed_array(QGD_TYPE_RID);
  rids.push_back(buffer);
  // Freed on the lane that made it: RIDs never cross devices.
  engine.call_ok(lanes.at(0), "free_rids_async", {rids});
  engine.call_ok(context, "dispose");
  show_stats(engine, "after dispose()", engine.call_ok(context, "read_stats"));
  // Read after dispose(), so that devices destroyed by it are part of the count.
  const qjhost::rendering::Counters counters = qjhost::rendering::counters();
  std::printf("local devices made %llu, destroyed %llu, guard violations %llu\n",
              static_cast<unsigned long long>(counters.devices_created),
              static_cast<unsigned long long>(counters.devices_destroyed),
              static_cast<unsigned long long>(counters.guard_violations));

  engine.shutdown();
  engine.deinitialize();
  return 0;
}
