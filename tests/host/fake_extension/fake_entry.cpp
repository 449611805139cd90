// The fake's entry symbols and its initialization and main-loop callbacks.
#include "fake_api.h"
#include "qgd_export.h"

namespace fake {

namespace {

// Limits the main-loop registration to one per load: initialize runs for each level, and entry
// clears the flag again.
bool callbacks_registered = false;

void on_startup() {
  record("startup");
}

void on_frame() {
  // The singleton is looked up on each frame, and a line reads like frame:12.
  Name engine_name("Engine");
  Var engine = Var::object(api().global_get_singleton(engine_name.ptr()));
  record("frame:" + call(engine, "get_process_frames").text());
}

void on_shutdown() {
  record("shutdown");
}

void initialize(void *, qgd_init_level level) {
  record("init:" + std::to_string(level));
  if (!callbacks_registered && config().register_main_loop) {
    callbacks_registered = true;
    qgd_main_loop_callbacks callbacks{&on_startup, &on_shutdown, &on_frame};
    api().register_main_loop_callbacks(library(), &callbacks);
  }
  // load_class_docs walks the names collected by register_classes, so the scene level has to come
  // before the editor level. deinitialize removes the classes at the level that added them.
  if (level == QGD_INIT_SCENE) register_classes();
  if (level == QGD_INIT_EDITOR) load_class_docs();
}

void deinitialize(void *, qgd_init_level level) {
  record("deinit:" + std::to_string(level));
  if (level == QGD_INIT_SCENE) unregister_classes();
}

// When load_api fails, r_init is left untouched and nothing is recorded here. A refusal still
// fills in r_init; only the log line and the returned 0 differ from an accepted load.
qgd_bool entry(qgd_get_proc_address_fn get, qgd_library_ptr library, qgd_initialization *r_init,
               bool accept) {
  if (!load_api(get, library)) return 0;
  callbacks_registered = false;
  record(accept ? "entry" : "entry refused");
  r_init->minimum_initialization_level = config().minimum_level;
  r_init->userdata = nullptr;
  r_init->initialize = &initialize;
  r_init->deinitialize = &deinitialize;
  return accept ? 1 : 0;
}

}  // namespace
}  // namespace fake

extern "C" {

QGD_EXPORT qgd_bool fake_extension_init(qgd_get_proc_address_fn get, qgd_library_ptr library,
                                        qgd_initialization *r_init) {
  return fake::entry(get, library, r_init, true);
}

QGD_EXPORT qgd_bool fake_extension_init_refuse(qgd_get_proc_address_fn get, qgd_library_ptr library,
                                               qgd_initialization *r_init) {
  return fake::entry(get, library, r_init, false);
}
}
