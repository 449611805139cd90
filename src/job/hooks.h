// The check applied to what a work hook or a workload returns.
#pragma once

#include <string>

#include "gdx/containers.h"
#include "gdx/string.h"
#include "gdx/variant.h"

namespace qj {

// Any thread.
struct Hooks {
  // The dictionary the value holds (the same one, not a copy); otherwise an empty dictionary
  // after the error "Job: Workload '{id}' must return a Dictionary.".
  static gdx::Dictionary expect_results(const gdx::StringName &id, const gdx::Variant &value);
  // Why the engine refused a call, for messages.
  static std::string call_error_text(const qgd_call_error &error);
};

}  // namespace qj
