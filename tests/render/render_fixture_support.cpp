/*
 * Runs an engine with the library loaded around each render test and gives the test ways to reach
 * the lanes behind the script objects. The constructor brings the engine up, and TearDown shuts it
 * down before it reads the device counters and leaked objects, since lanes still running would
 * spoil them. Host values cross to the library's types through their raw form, and the lane
 * helpers build on that to get from a context to a lane's handle. The recording sink is written by
 * lane threads and read by the test, so its state is kept under one mutex and read as copies.
 */
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "lib/entry.h"
#include "render/render_fixture.h"

namespace qj::render_test {

std::int64_t RecordingSink::begin(gdx::ObjectId, const gdx::StringName &operation, JobTraceKind,
                                  std::int64_t) {
  std::lock_guard lock(mutex_);
  spans_.push_back(operation.utf8());
  // The token is the number of spans so far, this one included: the first span gets 1, so 0 is
  // never given out.
  return static_cast<std::int64_t>(spans_.size());
}

void RecordingSink::end(std::int64_t) {
  std::lock_guard lock(mutex_);
  // The token is ignored, so this tells how many spans ended but not which.
  ++ended_;
}

void RecordingSink::register_owner(gdx::ObjectId, const gdx::StringName &label) {
  std::lock_guard lock(mutex_);
  owners_.push_back(label.utf8());
}

void RecordingSink::register_thread(const gdx::StringName &label) {
  std::lock_guard lock(mutex_);
  threads_.push_back(label.utf8());
}

std::vector<std::string> RecordingSink::owners() const {
  std::lock_guard lock(mutex_);
  return owners_;
}

std::vector<std::string> RecordingSink::threads() const {
  std::lock_guard lock(mutex_);
  return threads_;
}

std::vector<std::string> RecordingSink::spans() const {
  std::lock_guard lock(mutex_);
  return spans_;
}

std::size_t RecordingSink::ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

RenderTest::RenderTest(qjhost::rendering::Mode mode) {
  // The mode is set before the library is loaded, so that everything the engine starts sees it.
  qjhost::rendering::set_mode(mode);
  engine.load_entry(&quelt_jobs_library_init);
  engine.initialize();
  engine.startup();
}

// Members go in reverse order of declaration, so the engine is destroyed while the watchdog still
// guards against a hang.
RenderTest::~RenderTest() = default;

void RenderTest::TearDown() {
  engine.shutdown();
  // Deferred calls left over from the shutdown run here, before the counters are read, so that
  // what they release is not counted as leaked.
  engine.flush_deferred();
  const qjhost::rendering::Counters counters = qjhost::rendering::counters();
  EXPECT_EQ(counters.guard_violations, 0u) << "a device was used off its render thread";
  EXPECT_EQ(counters.invalid_frees, 0u) << "a RID was freed twice or on the wrong device";
  EXPECT_EQ(counters.live_devices(), 0u) << "a local device outlived its lane";
  std::size_t threads = 0;
  for (const std::string &object : engine.leaked_objects()) threads += object.starts_with("<Thread#") ? 1 : 0;
  EXPECT_EQ(threads, 0u) << "an engine Thread was never joined";
}

gdx::Variant RenderTest::to_gdx(const Value &value) {
  return gdx::Variant::from_raw(value.raw());
}

Value RenderTest::to_host(const gdx::Variant &value) {
  Value out;
  value.assign_to(out.raw());
  return out;
}

gdx::Ref<JobRenderContext> RenderTest::native_context(const Value &context) {
  return gdx::Ref<JobRenderContext>::from_variant(to_gdx(context));
}

Value RenderTest::create_context(std::int64_t lanes) {
  return engine.call_static("JobRenderContext", "create", {Value(lanes)});
}

std::shared_ptr<ContextLanes> RenderTest::link(const Value &context) {
  return native_context(context)->link();
}

LaneHandle RenderTest::lane_handle(const Value &context, std::int64_t index) {
  const gdx::Ref<JobRenderContext> native = native_context(context);
  const gdx::Ref<JobRenderLane> lane = gdx::Ref<JobRenderLane>::from_variant(native->get_lanes().get(index));
  return lane->core()->handle();
}

void RenderTest::run_on_lane(const Value &context, std::int64_t index,
                             const std::function<void(const LaneHandle &)> &fn) {
  // The flag is shared and the function is copied into the task, because the task can outlive this
  // call when the wait below gives up.
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::optional<LaneTask> refused =
      lane_handle(context, index).submit(LaneTask([fn, done](const LaneHandle &lane) {
        fn(lane);
        done->store(true);
      }));
  // A fatal assertion returns from this helper only; the calling test goes on after the failure.
  ASSERT_FALSE(refused.has_value()) << "the lane refused the task";
  // The lane records a task's counters after its body returns: wait for that too, so that the
  // statistics read next are the task's.
  const LaneHandle handle = lane_handle(context, index);
  // The pending count covers the whole lane, so this also waits for other tasks queued there. A
  // lane kept busy by a blocked task makes it fail.
  ASSERT_TRUE(eventually([&] { return done->load() && handle.pending_count() == 0; }));
}

// The token ties this kernel to the bytecode that shader_file makes, so both must be given the
// same one.
void RenderTest::register_kernel(const std::string &token) {
  qjhost::rendering::ComputeKernel kernel;
  kernel.sets.push_back(qjhost::rendering::KernelSet{0, {qjhost::rendering::KernelBinding{0, 8, 0, true}}});
  kernel.local_size = {8, 1, 1};
  qjhost::rendering::register_kernel(token, kernel);
}

Value RenderTest::shader_file(std::string_view token, std::string_view path) {
  const Value spirv = engine.instantiate("RDShaderSPIRV");
  // Stage 0 is the vertex stage and stage 4 the compute stage of the rendering device. An empty
  // token gives a valid file that has no compute stage.
  if (token.empty()) {
    engine.call_ok(spirv, "set_stage_bytecode",
                   {Value(0), Value::packed_bytes(qjhost::rendering::vertex_bytecode())});
  } else {
    engine.call_ok(spirv, "set_stage_bytecode",
                   {Value(4), Value::packed_bytes(qjhost::rendering::kernel_bytecode(token))});
  }
  const Value file = engine.instantiate("RDShaderFile");
  engine.call_ok(file, "set_bytecode", {spirv});
  if (!path.empty()) engine.call_ok(file, "set_path", {Value(path)});
  return file;
}

std::vector<std::string> RenderTest::errors_containing(std::string_view fragment) const {
  return engine.texts_containing(fragment, qjhost::Print::Severity::Error);
}

std::vector<std::string> RenderTest::warnings_containing(std::string_view fragment) const {
  return engine.texts_containing(fragment, qjhost::Print::Severity::Warning);
}

}  // namespace qj::render_test
