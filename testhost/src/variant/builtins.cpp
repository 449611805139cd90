/*
 * Runs a method on a value, chosen by the value's type and the method's name. A process-wide
 * table, filled on first use by the add_*_methods functions, holds one method list per type id.
 * call_builtin finds the entry, checks the count, converts or defaults the arguments and then
 * calls the entry's function with its full declared count. Vararg entries bypass those checks and
 * get the caller's arguments as they came.
 */
#include "variant/builtins.h"

#include <mutex>

#include "base/arg_count.h"
#include "variant/convert.h"

namespace qjhost::detail {

void BuiltinTable::add(Type type, std::string_view name, BuiltinFn fn, std::initializer_list<Type> args,
                       std::vector<Value> defaults) {
  methods_[type].push_back(
      BuiltinMethod{Name(name), std::vector<Type>(args), std::move(defaults), false, fn});
}

void BuiltinTable::add_vararg(Type type, std::string_view name, BuiltinFn fn) {
  methods_[type].push_back(BuiltinMethod{Name(name), {}, {}, true, fn});
}

// Scans in the order of registration, so the first entry added under a name wins.
const BuiltinMethod *BuiltinTable::find(Type type, Name name) const {
  if (type < 0 || type >= QGD_TYPE_MAX) return nullptr;
  for (const BuiltinMethod &m : methods_[type]) {
    if (m.name == name) return &m;
  }
  return nullptr;
}

namespace {

const BuiltinTable &table() {
  static const BuiltinTable *the_table = [] {
    auto *t = new BuiltinTable();  // lives for the process
    add_dictionary_methods(*t);
    add_array_methods(*t);
    add_callable_methods(*t);
    add_signal_methods(*t);
    add_string_methods(*t);
    add_packed_methods(*t);
    return t;
  }();
  return *the_table;
}

}  // namespace

void call_builtin(Value &self, Name method, const Value *const *args, std::int64_t argc, Value &ret,
                  qgd_call_error &error) {
  error = {QGD_CALL_OK, 0, 0};
  const BuiltinMethod *m = table().find(self.type(), method);
  if (!m) {
    error = {QGD_CALL_ERROR_INVALID_METHOD, 0, 0};
    return;
  }
  if (m->vararg) {
    BuiltinCall call{self, args, argc, error};
    ret = m->fn(call);
    return;
  }
  const auto count = static_cast<std::int64_t>(m->args.size());
  const auto required = count - static_cast<std::int64_t>(m->defaults.size());
  if (!argument_count_ok(argc, m->args.size(), m->defaults.size(), error)) return;
  // Sized once, before the loop: pointers keeps addresses of elements in here, and growing the
  // vector would move them.
  std::vector<Value> converted(static_cast<std::size_t>(count));
  std::vector<const Value *> pointers(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i) {
    const Type want = m->args[static_cast<std::size_t>(i)];
    // Defaults fill from the end. With 3 declared arguments and 1 default, required is 2, so a
    // missing argument 2 reads defaults[0].
    const Value *given = i < argc ? args[i] : &m->defaults[static_cast<std::size_t>(i - required)];
    if (want != QGD_TYPE_NIL && given->type() != want) {
      if (!can_convert_strict(given->type(), want)) {
        // The error carries the argument's index and the wanted type; the method has not run and
        // ret is untouched.
        error = {QGD_CALL_ERROR_INVALID_ARGUMENT, static_cast<int32_t>(i), static_cast<int32_t>(want)};
        return;
      }
      converted[static_cast<std::size_t>(i)] = convert(*given, want);
      given = &converted[static_cast<std::size_t>(i)];
    }
    pointers[static_cast<std::size_t>(i)] = given;
  }
  BuiltinCall call{self, pointers.data(), count, error};
  ret = m->fn(call);
}

}  // namespace qjhost::detail
