// The loaded extensions: their initialization records, which levels each has initialized, and
// their main-loop callbacks. Main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "qjhost/host.h"

namespace qjhost::detail {

struct Extension {
  std::string path;        // the library file, or "<linked entry>"
  void *handle = nullptr;  // the OS handle (load/dynamic_library.h)
  qgd_initialization init{};
  std::vector<qgd_init_level> levels;  // initialized, in order
  qgd_main_loop_callbacks callbacks{};
  bool startup_sent = false;                  // its startup callback has run
  qgd_library_ptr library() { return this; }  // the handle the extension knows us by
};

class Extensions {
 public:
  // Runs the entry with the lookup function; a false return prints the engine's error and the
  // library is not kept. Into an engine that has initialized levels already, the new library is
  // initialized up to them.
  bool load(qgd_entry_fn entry, std::string path, void *handle, const std::string &symbol);
  Extension *find(qgd_library_ptr library);
  std::vector<Extension *> all();

  void initialize(InitMode mode);
  void deinitialize();
  bool initialized(qgd_init_level level) const;
  bool any_initialized() const;

 private:
  void initialize_one(Extension &ext);  // up to the levels the engine is at (late loads)
  bool wants(const Extension &ext, qgd_init_level level) const;

  std::vector<std::unique_ptr<Extension>> list_;
  std::vector<qgd_init_level> engine_levels_;  // levels the engine has initialized, in order
  InitMode mode_ = InitMode::Game;
};

}  // namespace qjhost::detail
