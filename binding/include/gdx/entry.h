// The engine side of the library's entry symbol and level callbacks:
//
//   extern "C" qgd_bool quelt_jobs_library_init(qgd_get_proc_address_fn p, qgd_library_ptr l,
//   qgd_initialization *r) {
//     return gdx::entry(p, l, r, gdx::Hooks{&scene_init, &scene_deinit, &startup, &frame, &shutdown});
//   }
//
// Levels: the minimum is SCENE; the first initialize call runs the CORE and SERVERS steps first
// when they have not run. CORE registers the main-loop callbacks and the CORE classes; every
// step registers its level's classes; SCENE then runs hooks.scene_init; EDITOR registers the
// class reference of every class. Deinitialization: SCENE runs hooks.scene_deinit, then
// unregisters the SCENE classes; CORE releases the callback record and unregisters the CORE
// classes; other levels unregister theirs. Each hook runs inside a catch-all: a failure is
// reported through the engine's error print, the rest of that callback is skipped.
// Works the same when the engine calls the entry in-process through a function pointer.
// Engine's main thread only.
#pragma once

#include "qgd_interface.h"

namespace gdx {

struct Hooks {
  void (*scene_init)() = nullptr;
  void (*scene_deinit)() = nullptr;
  void (*startup)() = nullptr;
  void (*frame)() = nullptr;
  void (*shutdown)() = nullptr;
};

// The main-loop callback record handed to the engine as the initialization userdata.
struct MainLoopRecord {
  qgd_library_ptr library = nullptr;
  qgd_main_loop_startup_fn startup = nullptr;
  qgd_main_loop_shutdown_fn shutdown = nullptr;
  qgd_main_loop_frame_fn frame = nullptr;
};

qgd_bool entry(qgd_get_proc_address_fn get_proc_address, qgd_library_ptr library,
               qgd_initialization *r_initialization, const Hooks &hooks);

}  // namespace gdx
