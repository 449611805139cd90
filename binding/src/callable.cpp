// Callables, and custom callables that run a C++ function.
#include "gdx/callable.h"

#include <exception>
#include <functional>
#include <thread>

#include "gdx/api.h"
#include "gdx/format.h"
#include "gdx/object.h"
#include "gdx/print.h"

namespace gdx {
namespace {

// Immutable after creation; freed by the engine's free_func on whichever thread drops the last
// copy, so calls on other threads only read it.
struct CustomCallable {
  std::string name;
  CallableFunction fn;
  CallableThreads threads;
  // The thread that ran Callable::custom; custom_call compares it only when threads is
  // creator_only.
  std::thread::id creator;
};

// Runs the stored function for the engine. The error fields are set to OK up front and not changed
// later, so a refused call, or one whose function throws, shows up as a logged error only, with
// r_return left unwritten. Everything is caught because an exception must not unwind into the
// engine's C call.
void custom_call(void *userdata, const qgd_const_variant_ptr *args, qgd_int count, qgd_variant_ptr r_return,
                 qgd_call_error *r_error) {
  auto *self = static_cast<CustomCallable *>(userdata);
  r_error->error = QGD_CALL_OK;
  r_error->argument = 0;
  r_error->expected = 0;
  try {
    if (self->threads == CallableThreads::creator_only && std::this_thread::get_id() != self->creator) {
      GDX_ERROR(format("Callable '{}': refused, called from another thread than the one that made it.",
                       self->name));
      return;
    }
    const Variant result = self->fn(Args(args, static_cast<std::size_t>(count)));
    result.assign_to(r_return);
  } catch (...) {
    Callable::report_failure(self->name);
  }
}

// A creator_only callable also counts as valid on other threads; the refusal comes only at call
// time.
qgd_bool custom_is_valid(void *) {
  return 1;
}

void custom_free(void *userdata) {
  delete static_cast<CustomCallable *>(userdata);
}

// Hashes the address, in step with custom_equal: equal records give equal hashes, and cutting to
// 32 bits can only add collisions.
std::uint32_t custom_hash(void *userdata) {
  return static_cast<std::uint32_t>(std::hash<const void *>{}(userdata));
}

// Identity, not content: two custom() calls with the same name and function give unequal
// callables.
qgd_bool custom_equal(void *a, void *b) {
  return a == b ? 1 : 0;
}

// std::less orders unrelated pointers consistently, which the built-in < does not promise.
qgd_bool custom_less(void *a, void *b) {
  return std::less<const void *>{}(a, b) ? 1 : 0;
}

void custom_to_string(void *userdata, qgd_bool *r_is_valid, qgd_string_ptr r_out) {
  try {
    String::from_raw(r_out) = String(static_cast<CustomCallable *>(userdata)->name);
    *r_is_valid = 1;
  } catch (...) {
    *r_is_valid = 0;
  }
}

qgd_int custom_argument_count(void *, qgd_bool *r_is_valid) {
  *r_is_valid = 0;  // any number
  return 0;
}

}  // namespace

void Callable::make_empty(void *storage) {
  api().callable_null(storage, nullptr);
}

Callable::Callable() {
  make_empty(storage_);
}

Callable::Callable(const Object &object, const StringName &method) {
  const qgd_object_ptr ptr = object.ptr();
  // Takes the address of the object pointer, so ptr has to be a named local that outlives the
  // call.
  const qgd_const_type_ptr args[] = {&ptr, method.raw()};
  api().callable_method(storage_, args);
}

// Call only from inside a catch block: the bare throw rethrows the current exception to find its
// type, and with none active it ends the program.
void Callable::report_failure(std::string_view name) {
  try {
    throw;
  } catch (const std::exception &e) {
    GDX_ERROR(format("Callable '{}' failed: {}", name, e.what()));
  } catch (...) {
    GDX_ERROR(format("Callable '{}' failed.", name));
  }
}

Callable Callable::custom(std::string name, CallableFunction fn, CallableThreads threads, ObjectId owner) {
  // Owned by the engine once the callable is created; custom_free deletes it.
  auto *data = new CustomCallable{std::move(name), std::move(fn), threads, std::this_thread::get_id()};
  qgd_callable_custom_info2 info{};
  info.callable_userdata = data;
  info.token = library();
  info.object_id = owner.value;
  info.call_func = &custom_call;
  info.is_valid_func = &custom_is_valid;
  info.free_func = &custom_free;
  info.hash_func = &custom_hash;
  info.equal_func = &custom_equal;
  info.less_than_func = &custom_less;
  info.to_string_func = &custom_to_string;
  info.get_argument_count_func = &custom_argument_count;
  Callable out{detail::Uninit{}};
  api().callable_custom_create2(out.raw(), &info);
  return out;
}

bool Callable::is_valid() const {
  Variant self(*this);
  return self.call(GDX_NAME("is_valid")).booleanize();
}

bool Callable::is_null() const {
  Variant self(*this);
  return self.call(GDX_NAME("is_null")).booleanize();
}

String Callable::name() const {
  return Variant(*this).stringify();
}

}  // namespace gdx
