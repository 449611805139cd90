// The entry symbol, for programs that link the library in (tests, benchmarks) and hand it to
// the engine themselves.
#pragma once

#include "qgd_interface.h"

extern "C" qgd_bool quelt_jobs_library_init(qgd_get_proc_address_fn get_proc_address, qgd_library_ptr library,
                                            qgd_initialization *r_initialization);
