// The one symbol the library exports: the engine finds it through quelt_jobs.gdextension.
#include "gdx/entry.h"
#include "lib/quelt_jobs.h"
#include "qgd_export.h"

// C linkage keeps the symbol's name unmangled, so it can be looked up by that exact name. The
// signature must stay the same as the declaration in lib/entry.h, through which programs that link
// the library in call it.
extern "C" QGD_EXPORT qgd_bool quelt_jobs_library_init(qgd_get_proc_address_fn get_proc_address,
                                                       qgd_library_ptr library,
                                                       qgd_initialization *r_initialization) {
  // Static, so the table still exists after this call returns; the hooks run later. The entries
  // are matched by position and share one signature, so two swapped entries would still compile.
  static const gdx::Hooks hooks{&qj::QueltJobs::scene_init, &qj::QueltJobs::scene_deinit,
                                &qj::QueltJobs::startup, &qj::QueltJobs::frame, &qj::QueltJobs::shutdown};
  return gdx::entry(get_proc_address, library, r_initialization, hooks);
}
