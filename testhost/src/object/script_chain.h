// A script's methods as the engine resolves them: own methods first, then the base script's, up
// the chain. Any thread (scripts are immutable once attached).
#pragma once

#include <functional>
#include <string_view>

#include "qjhost/host.h"

namespace qjhost::detail {

struct ScriptMethod {
  const Script *owner = nullptr;  // the script in the chain that defines it
  const std::function<Value(const Call &)> *fn = nullptr;
};

// The nearest definition of the method in the chain; owner null when none has it.
ScriptMethod find_script_method(const Script &script, std::string_view name);
// TOO_MANY or TOO_FEW_ARGUMENTS when the definition declares another count; OK otherwise.
qgd_call_error check_script_arg_count(const ScriptMethod &method, std::string_view name, std::int64_t argc);

}  // namespace qjhost::detail
