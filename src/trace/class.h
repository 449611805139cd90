// The script face of tracing: JobTrace (the "JobTrace" engine singleton, and further instances
// scripts make) switches tracing, installs the sink and reports spans and names of its own;
// JobTraceSink is the documented base of sinks written in script.
#pragma once

#include <cstdint>

#include "gdx/class.h"
#include "gdx/convert.h"
#include "gdx/object.h"
#include "gdx/string.h"
#include "gdx/variant.h"

namespace qj {

// Every method: any thread. set_enabled and set_sink take the object exclusively; the others
// share it. The switch and the sink are process-wide; only the sink field is this object's.
class JobTrace : public gdx::Extension {
 public:
  bool is_enabled() const;
  void set_enabled(bool enabled);
  // What this object last installed, even after another object or the library changed the sink.
  // A Variant, so that a RefCounted sink comes back as the reference it is.
  gdx::Variant get_sink() const;
  void set_sink(gdx::Object sink);

  std::int64_t begin(gdx::NotNull<gdx::Object> owner, gdx::StringName operation, std::int64_t kind,
                     std::int64_t correlation) const;
  void end(std::int64_t token) const;
  void register_owner(gdx::NotNull<gdx::Object> owner, gdx::StringName label) const;
  void register_thread(gdx::StringName label) const;

  // PREDELETE of the singleton (a script may free it) withdraws it from the engine. Main
  // thread, where the singleton is freed.
  void on_notification(std::int32_t what);

 private:
  // Holding it keeps a RefCounted sink alive, so that a script may assign a new sink and keep no
  // reference of its own. Guarded by the object's bind.
  gdx::Variant sink_;
};

// Nothing of its own: sinks written in script extend it. Any thread.
class JobTraceSink : public gdx::Extension {};

}  // namespace qj
