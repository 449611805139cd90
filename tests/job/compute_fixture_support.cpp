
/*
 * Builds compute jobs whose script hooks run on a lane's thread while the test watches from its
 * own. The constructor switches rendering to device mode and registers the kernels, and a shader
 * file then carries a kernel's bytes to the job. Within a cycle, the uniforms hook makes a buffer
 * and leaves its uniform in the shared state, where the compute hook finds it for the readback.
 * The state's mutex guards what the hooks exchange with the test.
 */
#include "job/compute_fixture.h"

namespace qj::job_test {

ComputeTest::ComputeTest() {
  // Set before a test creates a context or a queue, so their lanes find the device mode in place.
  qjhost::rendering::set_mode(qjhost::rendering::Mode::Device);
  testing::register_int_kernel(kDoubleKernel, [](std::int32_t v) { return v * 2; });
  qjhost::rendering::register_kernel(kNoSetsKernel, qjhost::rendering::ComputeKernel{});
  qjhost::rendering::ComputeKernel image;
  image.sets = {{0, {{0, 3, 0, true}}}};
  qjhost::rendering::register_kernel(kImageKernel, image);
  qjhost::rendering::ComputeKernel two;
  // Two entries in set 0, at bindings 0 and 1: a job that fills just one does not match this
  // kernel.
  two.sets = {{0, {{0, 8, 0, true}, {1, 8, 0, true}}}};
  qjhost::rendering::register_kernel(kTwoBuffersKernel, two);
}

Value ComputeTest::shader_file(const char *kernel, const std::string &path) {
  const Value spirv = engine.instantiate("RDShaderSPIRV");
  engine.set(spirv, "bytecode_compute", Value::packed_bytes(qjhost::rendering::kernel_bytecode(kernel)));
  const Value file = engine.instantiate("RDShaderFile");
  engine.call_ok(file, "set_bytecode", {spirv});
  if (!path.empty()) engine.call_ok(file, "take_over_path", {Value(path)});
  return file;
}

Value ComputeTest::compute_job(std::string_view id, const std::shared_ptr<ComputeScriptState> &state,
                               const Value &context) {
  auto script = std::make_shared<Script>();
  script->methods["_provide_shader"] = [state](const Call &) {
    std::lock_guard lock(state->mutex);
    return state->shader;
  };
  script->methods["_provide_uniforms"] = [state](const Call &call) {
    std::function<Value(const Call &)> custom;
    // Copied under the lock and used after it. Holding the mutex through the engine calls or a
    // custom hook would block a test, or a hook, that needs the state.
    std::vector<std::int32_t> input;
    {
      std::lock_guard lock(state->mutex);
      ++state->setups;
      custom = state->uniforms;
      input = state->input;
    }
    if (custom) return custom(call);
    const Value uniform = qjhost::Engine::current().call_ok(call.self, "_provide_storage_buffer",
                                                            {Value::packed_bytes(int_bytes(input))});
    {
      std::lock_guard lock(state->mutex);
      state->uniform = uniform;
    }
    // The hook returns an array of sets, each a dictionary from a key to a uniform; this is one
    // set with one entry.
    Value set = Value::dictionary();
    set.set(Value("data"), uniform);
    Value sets = Value::array();
    sets.push_back(set);
    return sets;
  };
  script->methods["_compute"] = [state](const Call &call) {
    Value uniform;
    {
      std::lock_guard lock(state->mutex);
      uniform = state->uniform;
    }
    Value out = Value::dictionary();
    out.set(Value("out"), qjhost::Engine::current().call_ok(call.self, "_read_buffer", {uniform}));
    return out;
  };
  script->arg_counts = state->arg_counts;
  // Copied after the defaults, so an extra method of the same name replaces one of them. Fill
  // extra and arg_counts before calling compute_job; the shader, input and uniforms are read anew
  // when the hooks run.
  for (const auto &[name, method] : state->extra) script->methods[name] = method;
  Value job = make_job(id, script);
  engine.set(job, "kind", Value(kComputeKind));
  engine.set(job, "group_size", Value::vector3i(1, 1, 1));
  if (!context.is_nil()) engine.set(job, "context", context);
  return job;
}

std::vector<std::string> ComputeTest::lane_calls() {
  // Call from the main thread: the caller's id is what separates the main device's calls from the
  // lanes'.
  const std::thread::id main = std::this_thread::get_id();
  std::vector<std::string> out;
  for (const qjhost::rendering::DeviceCall &call : qjhost::rendering::device_calls())
    if (call.thread != main) out.push_back(call.method);
  return out;
}

}  // namespace qj::job_test
