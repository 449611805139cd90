// A COMPUTE job's lane overhead per dispatch: a set-up CONTINUOUS job's lane run (the lane change
// check, the device look-up, the group-size check against the limits, the validity checks, one
// compute list, submit and sync, and its _compute hook reading the buffer back), against the bare
// device calls the run makes, on the same lane with the same pipeline, set and buffer.
#include <atomic>
#include <cstring>

#include "bench_support.h"
#include "job/class.h"
#include "job/lane_run.h"
#include "qjhost/rendering.h"
#include "render/context.h"
#include "render/device.h"
#include "render/lane.h"

namespace qj::bench {
namespace {

using qjhost::Call;
using qjhost::Value;

gdx::Variant to_gdx(const Value &value) {
  return gdx::Variant::from_raw(value.raw());
}

// One set-up compute job on a one-lane context of its own, kept for the whole run.
struct ComputeRig {
  Value context;
  std::shared_ptr<ContextLanes> shared;
  LaneHandle lane;
  Value job;
  Key key = 0;
  std::shared_ptr<Value> uniform = std::make_shared<Value>();
  gdx::Rid pipeline, set, buffer;
};

ComputeRig &rig() {
  static ComputeRig *made = [] {
    qjhost::Engine &e = engine();
    qjhost::rendering::set_mode(qjhost::rendering::Mode::Device);
    qjhost::rendering::ComputeKernel kernel;
    kernel.sets = {{0, {{0, 8, 0, true}}}};
    kernel.run = [](qjhost::rendering::KernelDispatch &) {};  // the "GPU" does nothing measurable
    qjhost::rendering::register_kernel("bench kernel", kernel);
    auto *r = new ComputeRig();
    r->context = e.call_ok(e.singleton("ClassDB"), "class_call_static",
                           {Value("JobRenderContext"), Value::string_name("create"), Value(1)});
    gdx::Ref<JobRenderContext> context = gdx::Ref<JobRenderContext>::from_variant(to_gdx(r->context));
    r->shared = context->link();
    r->lane = gdx::Ref<JobRenderLane>::from_variant(to_gdx(e.call_ok(r->context, "get_lanes").at(0)))
                  ->core()
                  ->handle();

    const Value spirv = e.instantiate("RDShaderSPIRV");
    e.set(spirv, "bytecode_compute", Value::packed_bytes(qjhost::rendering::kernel_bytecode("bench kernel")));
    const Value shader = e.instantiate("RDShaderFile");
    e.call_ok(shader, "set_bytecode", {spirv});
    auto script = std::make_shared<qjhost::Script>();
    auto uniform = r->uniform;
    script->methods["_provide_shader"] = [shader](const Call &) { return shader; };
    script->methods["_provide_uniforms"] = [uniform](const Call &c) {
      *uniform = qjhost::Engine::current().call_ok(c.self, "_provide_storage_buffer",
                                                   {Value::packed_bytes(std::vector<std::uint8_t>(256))});
      Value set = Value::dictionary();
      set.set(Value("data"), *uniform);
      Value sets = Value::array();
      sets.push_back(set);
      return sets;
    };
    script->methods["_compute"] = [uniform](const Call &c) {
      Value out = Value::dictionary();
      out.set(Value("out"), qjhost::Engine::current().call_ok(c.self, "_read_buffer", {*uniform}));
      return out;
    };
    r->job = e.instantiate("Job");
    e.set(r->job, "id", Value::string_name("bench"));
    e.attach_script(r->job, script);
    e.set(r->job, "kind", Value(2));
    e.set(r->job, "process", Value(1));
    e.set(r->job, "group_size", Value::vector3i(1, 1, 1));
    r->key = r->job.object_id();
    std::atomic<bool> done{false};
    (void)r->lane.submit(LaneTask([r, &done](const LaneHandle &lane) {
      LaneRun::run(r->key, lane, *r->shared);
      done = true;
    }));
    spin_until([&] { return done.load(); });
    gdx::Ref<Job> job = gdx::Ref<Job>::from_variant(to_gdx(r->job));
    std::lock_guard lock(job->render_slot().mutex);
    r->pipeline = job->render_slot().compute.pipeline;
    r->set = job->render_slot().compute.uniform_sets.at(0);
    r->buffer = job->render_slot().compute.owned.at(0);
    return r;
  }();
  return *made;
}

// The calls a set-up job's run makes on its device, made directly.
void bare_calls(const ComputeRig &r) {
  const gdx::Object device = LaneDevice::current();
  for (std::int64_t limit : {28, 29, 30}) benchmark::DoNotOptimize(device.call(GDX_NAME("limit_get"), limit));
  device.call(GDX_NAME("compute_pipeline_is_valid"), r.pipeline);
  device.call(GDX_NAME("uniform_set_is_valid"), r.set);
  const std::int64_t list = device.call(GDX_NAME("compute_list_begin")).to_int();
  device.call(GDX_NAME("compute_list_bind_compute_pipeline"), list, r.pipeline);
  device.call(GDX_NAME("compute_list_bind_uniform_set"), list, r.set, 0);
  device.call(GDX_NAME("compute_list_dispatch"), list, 1, 1, 1);
  device.call(GDX_NAME("compute_list_end"));
  device.call(GDX_NAME("submit"));
  device.call(GDX_NAME("sync"));
  benchmark::DoNotOptimize(device.call(GDX_NAME("buffer_get_data"), r.buffer, 0, 0));
}

// Arg 0: the job's lane run; 1: the bare device calls. Each iteration runs 64 on the lane.
void BM_ComputeDispatchOnLane(benchmark::State &state) {
  ComputeRig &r = rig();
  constexpr int kPerIteration = 64;
  const bool bare = state.range(0) == 1;
  for (auto _ : state) {
    std::atomic<int> done{0};
    for (int i = 0; i < kPerIteration; ++i) {
      (void)r.lane.submit(LaneTask([&r, &done, bare](const LaneHandle &lane) {
        if (bare) {
          bare_calls(r);
        } else {
          LaneRun::run(r.key, lane, *r.shared);
        }
        done.fetch_add(1);
      }));
    }
    spin_until([&] { return done.load() == kPerIteration; });
  }
  state.SetItemsProcessed(state.iterations() * kPerIteration);
  state.counters["per_dispatch"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kPerIteration),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_ComputeDispatchOnLane)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("bare")
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qj::bench
