// A test-only class whose methods and property take the library's enums, so that the engine
// boundary's conversions can be driven by name as a script would.
#include <cstdint>

#include "enums/traits.h"
#include "gdx/class.h"

namespace qjtest {

class EnumProbe : public gdx::Extension {
 public:
  std::int64_t priority(qj::JobPriority v) const { return qj::to_int(v); }
  std::int64_t driver(qj::JobDriverKind v) const { return qj::to_int(v); }
  std::int64_t process(qj::JobProcess v) const { return qj::to_int(v); }
  std::int64_t kind(qj::JobKind v) const { return qj::to_int(v); }
  std::int64_t fallback(qj::JobFallback v) const { return qj::to_int(v); }
  qj::JobDriverKind get_driver() const { return driver_; }
  void set_driver(qj::JobDriverKind v) { driver_ = v; }

 private:
  qj::JobDriverKind driver_ = qj::JobDriverKind::NATIVE_THREADS;
};

GDX_CLASS_NAMED(EnumProbe, "EnumProbe", "RefCounted", gdx::Level::Core)
    .instantiable()
    .method<&EnumProbe::priority>("priority", {"value"})
    .method<&EnumProbe::driver>("driver", {"value"})
    .method<&EnumProbe::process>("process", {"value"})
    .method<&EnumProbe::kind>("kind", {"value"})
    .method<&EnumProbe::fallback>("fallback", {"value"})
    .method<&EnumProbe::get_driver>("get_driver")
    .method<&EnumProbe::set_driver>("set_driver", {"driver"})
    .property("driver_kind", "get_driver", "set_driver");

}  // namespace qjtest
