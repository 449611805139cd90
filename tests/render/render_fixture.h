// What the render tests share: the engine with the library linked in (so a test may drive the
// script-facing classes by name and the lanes' C++ side alike), a watchdog that ends a test
// whose joins hang, a recording trace sink, shader files made as a script makes them, and the
// checks every render test ends with: no guard violation, no invalid free, no live device and
// no engine Thread left unjoined.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/eventually.h"
#include "core/watchdog.h"
#include "gdx/object.h"
#include "qjhost/host.h"
#include "qjhost/rendering.h"
#include "render/context.h"
#include "trace/sink.h"

namespace qj::render_test {

using qj::testing::eventually;
using qj::testing::kPatience;

using qjhost::Value;

using qj::testing::Watchdog;

// A native sink that records what it receives. Any thread.
class RecordingSink final : public TraceSink {
 public:
  std::int64_t begin(gdx::ObjectId owner, const gdx::StringName &operation, JobTraceKind kind,
                     std::int64_t correlation) override;
  void end(std::int64_t token) override;
  void register_owner(gdx::ObjectId owner, const gdx::StringName &label) override;
  void register_thread(const gdx::StringName &label) override;

  std::vector<std::string> owners() const;   // labels, in order
  std::vector<std::string> threads() const;  // labels, in order
  std::vector<std::string> spans() const;    // operations begun, in order
  std::size_t ended() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> owners_, threads_, spans_;
  std::size_t ended_ = 0;
};

class RenderTest : public ::testing::Test {
 protected:
  // Device mode unless told otherwise: contexts get local devices.
  explicit RenderTest(qjhost::rendering::Mode mode = qjhost::rendering::Mode::Device);
  ~RenderTest() override;
  // Shuts the main loop down (closing every lane) and makes the end-of-test checks.
  void TearDown() override;

  // The binding's value of a host value and back (same bytes at the boundary).
  static gdx::Variant to_gdx(const Value &value);
  static Value to_host(const gdx::Variant &value);
  static gdx::Ref<JobRenderContext> native_context(const Value &context);

  // JobRenderContext.create(lanes), called by name.
  Value create_context(std::int64_t lanes);
  // The context's lanes, started (as a job's link starts them).
  std::shared_ptr<ContextLanes> link(const Value &context);
  // Runs fn on the lane (index) of the context and waits for it.
  void run_on_lane(const Value &context, std::int64_t index,
                   const std::function<void(const LaneHandle &)> &fn);
  // The handle of the context's lane.
  LaneHandle lane_handle(const Value &context, std::int64_t index);

  // An RDShaderFile whose default version holds a compute kernel registered under token (path
  // empty: none), or a vertex-only shader when token is empty.
  Value shader_file(std::string_view token, std::string_view path = {});
  // Registers a compute kernel with one storage buffer at set 0, binding 0.
  static void register_kernel(const std::string &token);

  std::vector<std::string> errors_containing(std::string_view fragment) const;
  std::vector<std::string> warnings_containing(std::string_view fragment) const;

  Watchdog watchdog{std::chrono::seconds(120)};
  qjhost::Engine engine;
};

}  // namespace qj::render_test
