// The Script object that get_script() returns for an attached host Script.
#pragma once

#include <memory>

#include "object/resource.h"

namespace qjhost::detail {

class ScriptResource final : public ResourceObject {
 public:
  explicit ScriptResource(std::shared_ptr<const Script> script);
  const std::shared_ptr<const Script> &script() const { return script_; }

 private:
  std::shared_ptr<const Script> script_;
};

// Attaches the script (or detaches it with null) as Object.set_script would. Any thread that
// owns the object; the object's lock is not held while the old script is released.
void attach_script(Object *object, std::shared_ptr<const Script> script);

}  // namespace qjhost::detail
