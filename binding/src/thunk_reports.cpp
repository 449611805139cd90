// Error reports of the call thunks.
#include "gdx/detail/thunks.h"
#include "gdx/format.h"
#include "gdx/print.h"

namespace gdx::detail {

// The zero-based index serves both the message and r_error. Enum and null failures are printed
// here because qgd_call_error has room only for a code, an index and an expected type, not for the
// refused value or the reason.
void report_argument(const MethodDef &def, std::size_t index, const ConvertError &error,
                     qgd_call_error *r_error) {
  // An index past the named arguments gives an empty name: with names {"a", "b"}, index 1 gives
  // 'b' and index 2 gives ''. The reference keeps the temporary string alive.
  const std::string &name = index < def.arg_names.size() ? def.arg_names[index] : std::string();
  switch (error.kind) {
    case ConvertError::Kind::enum_value:
      print_error(format("{}: {} ({}) for argument '{}'.", def.label,
                         error.describe ? error.describe() : "invalid enum", error.value, name),
                  def.label.c_str(), __FILE__, __LINE__);
      break;
    case ConvertError::Kind::null:
      print_error(format("{}: argument '{}' must not be null.", def.label, name), def.label.c_str(), __FILE__,
                  __LINE__);
      break;
    case ConvertError::Kind::type:
    case ConvertError::Kind::none:
      break;  // the caller reports call errors, as the engine's do
  }
  // With a null r_error, the printed message is the only report.
  if (r_error != nullptr) {
    *r_error = qgd_call_error{QGD_CALL_ERROR_INVALID_ARGUMENT, static_cast<std::int32_t>(index),
                              static_cast<std::int32_t>(error.expected)};
  }
}

// A null what leaves the reason out of the message. The label is copied first because a
// string_view need not be terminated, and print_error takes the function name as a C string.
void report_failure(std::string_view label, const char *what) {
  const std::string subject(label);
  if (what != nullptr) {
    print_error(format("{}: failed: {}", subject, what), subject.c_str(), __FILE__, __LINE__);
  } else {
    print_error(format("{}: failed.", subject), subject.c_str(), __FILE__, __LINE__);
  }
}

void report_null_instance(std::string_view label) {
  const std::string subject(label);
  print_error(format("{}: called without an instance.", subject), subject.c_str(), __FILE__, __LINE__);
}

}  // namespace gdx::detail
