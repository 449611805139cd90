/*
 * Brings an engine up in the fixture's constructor and, when a test calls expect_clean_exit(),
 * takes it down and checks what remains. A test that never makes that call gets none of these
 * checks.
 */
#include <cstdio>
#include <cstdlib>

#include "lib/entry.h"
#include "soak/soak_host.h"
#include "trace/sink.h"

namespace qj::soak {

std::chrono::seconds watchdog_deadline() {
  const char *jobs = std::getenv("QJ_SOAK_JOBS");
  // Integer division adds one second per 500 jobs: 100000 gives 280 + 200 = 480, while 499, an
  // unset variable or non-numeric text leaves 280.
  return std::chrono::seconds(280 + (jobs ? std::strtoll(jobs, nullptr, 10) / 500 : 0));
}

qjhost::Value kernel_shader(qjhost::Engine &engine, const char *kernel) {
  const qjhost::Value spirv = engine.instantiate("RDShaderSPIRV");
  engine.set(spirv, "bytecode_compute",
             qjhost::Value::packed_bytes(qjhost::rendering::kernel_bytecode(kernel)));
  const qjhost::Value file = engine.instantiate("RDShaderFile");
  engine.call_ok(file, "set_bytecode", {spirv});
  return file;
}

SoakHost::SoakHost(qjhost::rendering::Mode mode, qjhost::InitMode init) {
  qjhost::rendering::set_mode(mode);
  engine.load_entry(&quelt_jobs_library_init);
  engine.initialize(init);
  engine.startup();
}

// Runs before the members are destroyed, engine first and watchdog last, so the native sink is
// cleared while both still exist.
SoakHost::~SoakHost() {
  Trace::install_native_sink(nullptr);
}

void SoakHost::expect_clean_exit() {
  // Needs the engine still up, since the singleton is reached through it.
  engine.call(engine.singleton("JobTrace"), "set_sink", {qjhost::Value()});
  engine.shutdown();
  engine.deinitialize();
  // EXPECT rather than ASSERT, so one failed check does not hide the later ones.
  EXPECT_EQ(engine.leaked_objects(), std::vector<std::string>{});
  EXPECT_EQ(qjhost::rendering::counters().live_devices(), 0u);
  EXPECT_EQ(qjhost::rendering::counters().guard_violations, 0u);
  EXPECT_EQ(engine.never_waited_tasks(), 0u);
  EXPECT_EQ(engine.prints_containing("without its completion having been realized").size(), 0u)
      << "an engine Thread was left unjoined";
}

}  // namespace qj::soak
