// Registration of the library's enums as class-scoped constants (Job.Status, JobQueue.Driver,
// JobTrace.Kind, ...), each on its owner class. Main thread, at the SCENE level, once every
// class is registered; an enum whose class is not registered is skipped.
#pragma once

namespace qj {

struct ClassEnums {
  static void register_all();
};

}  // namespace qj
