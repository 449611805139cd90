// The library's work at each engine initialization level and main-loop callback.
// Engine's main thread only.
#pragma once

namespace qj {

struct QueltJobs {
  static void scene_init();
  static void scene_deinit();
  static void startup();
  static void frame();
  static void shutdown();
};

}  // namespace qj
