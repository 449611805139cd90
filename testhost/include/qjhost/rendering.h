// The host's rendering simulation, as tests see it: the render mode, faults, the compute
// kernels that stand for compiled shaders, project settings preset as from project.godot, and
// what the devices recorded (counters and an ordered call log).
//
// The engine classes behind it are ProjectSettings, RenderingServer, RenderingDevice,
// RDShaderSPIRV, RDShaderFile and ImageTexture3D (listed in testhost/src/rendering/classes.h).
// Every function acts on the live Engine; the setters are for the main thread before the code
// under test runs, the readers may be called from any thread.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "qjhost/host.h"

namespace qjhost::rendering {

enum class Mode {
  Headless,  // no rendering device: RenderingServer returns null for both getters (the default)
  Device,    // a main device exists and local devices can be made
};

struct Faults {
  bool local_device_fails = false;          // create_local_rendering_device returns null
  std::chrono::milliseconds sync_delay{0};  // how long RenderingDevice.sync waits for the "GPU"
};

// One binding a compute kernel declares.
struct KernelBinding {
  std::uint32_t binding = 0;
  std::int64_t uniform_type = 8;  // RenderingDevice.UniformType (8: STORAGE_BUFFER)
  std::uint64_t block_size = 0;   // bytes of a fixed-size block; 0: runtime-sized
  bool writable = true;
};

struct KernelSet {
  std::uint32_t set = 0;
  std::vector<KernelBinding> bindings;  // in ascending binding order
};

// What a dispatch hands a kernel: the group counts and the bytes bound at (set, binding).
struct KernelDispatch {
  std::array<std::uint32_t, 3> groups{1, 1, 1};
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<std::uint8_t> *> buffers;
};

// A compute shader written in C++: RDShaderSPIRV.bytecode_compute holding the token's bytes
// compiles to a compute shader with this layout and local size.
struct ComputeKernel {
  std::vector<KernelSet> sets;
  std::array<std::uint32_t, 3> local_size{1, 1, 1};
  std::function<void(KernelDispatch &)> run;
};

// One call of a RenderingDevice method (or its destruction, as "finalize").
struct DeviceCall {
  ObjectId device = 0;
  std::thread::id thread;
  std::string method;
  std::uint64_t rid = 0;  // the RID argument or result that matters, 0 for none
};

struct Counters {
  std::uint64_t guard_violations = 0;       // guarded calls (and destructions) off the render thread
  std::uint64_t invalid_frees = 0;          // "Attempted to free invalid ID"
  std::uint64_t local_device_requests = 0;  // create_local_rendering_device calls
  std::uint64_t devices_created = 0;        // local devices
  std::uint64_t devices_destroyed = 0;
  std::uint64_t live_devices() const { return devices_created - devices_destroyed; }
};

void set_mode(Mode mode);
Mode mode();
Faults &faults();
void set_limit(std::int64_t limit, std::int64_t value);  // RenderingDevice.limit_get's answer

void register_kernel(std::string token, ComputeKernel kernel);
// The bytes a test puts into RDShaderSPIRV.bytecode_compute for a registered kernel.
std::vector<std::uint8_t> kernel_bytecode(std::string_view token);
// Bytes for bytecode_vertex: a valid shader that is not a compute shader.
std::vector<std::uint8_t> vertex_bytecode();

// A project setting as if read from project.godot (before the extension initializes).
void preset_setting(std::string_view name, const Value &value);
// The property info stored by add_property_info (nil when none), and the initial value.
Value property_info(std::string_view name);
Value initial_value(std::string_view name);

// Threads blocked in a rendering-server getter off the main thread, waiting for its flush. Any
// thread.
std::uint64_t blocked_getters();
// A test's watchdog, from any thread: serves every blocked getter as the main thread's flush
// would, so that a test that deadlocks ends (and fails) instead of hanging.
void watchdog_flush();

Counters counters();
std::vector<DeviceCall> device_calls();
// The log's calls of one method, in order.
std::vector<DeviceCall> device_calls(std::string_view method);

}  // namespace qjhost::rendering
