// The entry and the level and main-loop callbacks.
#include "gdx/entry.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "gdx/api.h"
#include "gdx/format.h"
#include "gdx/print.h"
#include "gdx/register.h"
#include "gdx/string.h"

namespace gdx {
namespace {

// Main-thread state of the loaded library.
Hooks g_hooks;
MainLoopRecord *g_record = nullptr;
bool g_step_done[QGD_INIT_MAX] = {};
// The first level the engine itself called; the steps below it ran on the library's own account.
int g_first_engine_level = QGD_INIT_MAX;

// Runs one piece of library work; a failure is reported and ends that piece.
template <class F>
void guarded(const char *what, F &&work) {
  try {
    work();
  } catch (const std::exception &e) {
    print_error(format("{} failed: {}", what, e.what()), what, __FILE__, __LINE__);
  } catch (...) {
    print_error(format("{} failed.", what), what, __FILE__, __LINE__);
  }
}

void run_hook(void (*hook)(), const char *what) {
  if (hook != nullptr) guarded(what, hook);
}

void on_startup() {
  run_hook(g_hooks.startup, "startup");
}
void on_shutdown() {
  run_hook(g_hooks.shutdown, "shutdown");
}
void on_frame() {
  run_hook(g_hooks.frame, "frame");
}

void run_step(qgd_init_level level) {
  switch (level) {
    case QGD_INIT_CORE:
      guarded("initialize(CORE)", [] {
        if (g_record != nullptr) {
          const qgd_main_loop_callbacks callbacks{g_record->startup, g_record->shutdown, g_record->frame};
          api().register_main_loop_callbacks(g_record->library, &callbacks);
        }
        register_classes(Level::Core);
      });
      break;
    case QGD_INIT_SERVERS:
      guarded("initialize(SERVERS)", [] { register_classes(Level::Servers); });
      break;
    case QGD_INIT_SCENE:
      guarded("initialize(SCENE)", [] {
        register_classes(Level::Scene);
        if (g_hooks.scene_init != nullptr) g_hooks.scene_init();
      });
      break;
    case QGD_INIT_EDITOR:
      guarded("initialize(EDITOR)", [] {
        register_classes(Level::Editor);
        register_documentation();
      });
      break;
    default:
      break;
  }
}

void initialize(void *, qgd_init_level level) {
  if (level < 0 || level >= QGD_INIT_MAX) return;
  if (g_first_engine_level == QGD_INIT_MAX) g_first_engine_level = level;
  // The first step is CORE: steps the engine skipped (below the minimum) run first, in order.
  for (int step = QGD_INIT_CORE; step <= level; ++step) {
    if (g_step_done[step]) continue;
    g_step_done[step] = true;
    run_step(static_cast<qgd_init_level>(step));
  }
}

void undo_step(qgd_init_level level) {
  switch (level) {
    case QGD_INIT_SCENE:
      guarded("deinitialize(SCENE)", [] {
        if (g_hooks.scene_deinit != nullptr) g_hooks.scene_deinit();
      });
      guarded("deinitialize(SCENE)", [] { unregister_classes(Level::Scene); });
      break;
    case QGD_INIT_CORE:
      guarded("deinitialize(CORE)", [] {
        delete g_record;
        g_record = nullptr;
        unregister_classes(Level::Core);
        detail::release_cached_names();
      });
      break;
    default:
      guarded("deinitialize", [level] { unregister_classes(static_cast<Level>(level)); });
      break;
  }
}

void deinitialize(void *, qgd_init_level level) {
  if (level < 0 || level >= QGD_INIT_MAX) return;
  if (g_step_done[level]) {
    g_step_done[level] = false;
    undo_step(level);
  }
  // The engine never calls the levels below the minimum: undo the steps the library ran for them
  // when it leaves the lowest level it was called at, in reverse, so every class goes.
  if (level != g_first_engine_level) return;
  for (int step = level - 1; step >= QGD_INIT_CORE; --step) {
    if (!g_step_done[step]) continue;
    g_step_done[step] = false;
    undo_step(static_cast<qgd_init_level>(step));
  }
  g_first_engine_level = QGD_INIT_MAX;
}

}  // namespace

qgd_bool entry(qgd_get_proc_address_fn get_proc_address, qgd_library_ptr library,
               qgd_initialization *r_initialization, const Hooks &hooks) {
  std::vector<std::string> missing;
  if (!load_api(get_proc_address, library, &missing)) {
    std::string names;
    for (const std::string &name : missing) names += (names.empty() ? "" : ", ") + name;
    const std::string text = "The extension cannot load: the engine lacks " + names + ".";
    if (api().print_error != nullptr) {
      GDX_ERROR(text);
    } else {
      std::fprintf(stderr, "ERROR: %s\n", text.c_str());
    }
    return 0;
  }
  if (r_initialization == nullptr) return 0;
  reset_registration();
  for (bool &done : g_step_done) done = false;
  g_first_engine_level = QGD_INIT_MAX;
  g_hooks = hooks;
  delete g_record;
  g_record = new MainLoopRecord{library, &on_startup, &on_shutdown, &on_frame};
  r_initialization->minimum_initialization_level = QGD_INIT_SCENE;
  r_initialization->userdata = g_record;
  r_initialization->initialize = &initialize;
  r_initialization->deinitialize = &deinitialize;
  return 1;
}

}  // namespace gdx
