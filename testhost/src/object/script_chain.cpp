/*
 * Resolves a script method by walking from the script to its bases, then checks a call's argument
 * count against the script that defined it.
 */
#include "object/script_chain.h"

namespace qjhost::detail {

// The result points into the defining script's method map, so it must not outlive that script.
ScriptMethod find_script_method(const Script &script, std::string_view name) {
  for (const Script *s = &script; s != nullptr; s = s->base.get()) {
    auto it = s->methods.find(name);
    if (it != s->methods.end()) return ScriptMethod{s, &it->second};
  }
  return {};
}

// A missing method or an undeclared count passes. With 2 declared, 3 arguments give TOO_MANY and 1
// gives TOO_FEW, both reporting 2 as the expected count.
qgd_call_error check_script_arg_count(const ScriptMethod &method, std::string_view name, std::int64_t argc) {
  if (method.owner == nullptr) return {QGD_CALL_OK, 0, 0};
  auto it = method.owner->arg_counts.find(name);
  if (it == method.owner->arg_counts.end()) return {QGD_CALL_OK, 0, 0};
  const auto expected = static_cast<std::int64_t>(it->second);
  if (argc > expected) return {QGD_CALL_ERROR_TOO_MANY_ARGUMENTS, 0, static_cast<std::int32_t>(expected)};
  if (argc < expected) return {QGD_CALL_ERROR_TOO_FEW_ARGUMENTS, 0, static_cast<std::int32_t>(expected)};
  return {QGD_CALL_OK, 0, 0};
}

}  // namespace qjhost::detail
