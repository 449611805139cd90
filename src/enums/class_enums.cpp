#include "enums/class_enums.h"

#include <algorithm>
#include <string>
#include <vector>

#include "enums/traits.h"
#include "gdx/register.h"

namespace qj {

namespace {

// An enum's constants live on its owner class, so they are registered only together with it.
template <class E>
void register_with_owner(const std::vector<std::string> &registered) {
  const std::string_view owner = gdx::EnumTraits<E>::owner_class;
  if (std::find(registered.begin(), registered.end(), owner) == registered.end()) return;
  gdx::register_enum<E>();
}

}  // namespace

void ClassEnums::register_all() {
  const std::vector<std::string> registered = gdx::registered_class_names();
  // The order scripts and the class reference list them in.
  register_with_owner<JobStatus>(registered);
  register_with_owner<JobProcess>(registered);
  register_with_owner<JobKind>(registered);
  register_with_owner<JobFallback>(registered);
  register_with_owner<JobFailure>(registered);
  register_with_owner<JobPriority>(registered);
  register_with_owner<JobDriverKind>(registered);
  register_with_owner<JobTraceKind>(registered);
}

}  // namespace qj
