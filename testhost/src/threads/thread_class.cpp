// The native methods of Thread.
#include "base/prints.h"
#include "base/threads.h"
#include "classdb/classdb.h"
#include "classdb/native_builder.h"
#include "classdb/natives.h"
#include "threads/thread_object.h"
#include "variant/convert.h"

namespace qjhost::detail {

namespace {

// Hands over a newly allocated object through a plain pointer, so the caller takes charge of its
// lifetime.
Object *construct_thread() {
  return new ThreadObject();
}

ThreadObject &self(NativeCall &c) {
  return c.self_as<ThreadObject>();
}

// Changes the setting for the calling thread, which must not be the main one; there it prints an
// error and changes nothing.
Value set_thread_safety_checks_enabled(NativeCall &c) {
  if (is_main_thread()) {
    QJH_ERROR("This call is forbidden on the main thread.", "set_thread_safety_checks_enabled",
              "core/core_bind.cpp");
    return Value();
  }
  // The flag is inverted: enabled = true turns the checks on by withdrawing the thread's right to
  // touch nodes, and false grants it.
  set_thread_safe_for_nodes(!to_bool(c.arg(0)));
  return Value();
}

}  // namespace

void define_thread_class() {
  ClassInfo &cls = classdb::define_native("Thread", "RefCounted", &construct_thread, true);
  // For the two methods that work without a Thread instance; their lambdas and functions must not
  // call self().
  const std::uint32_t static_flags = QGD_METHOD_FLAG_NORMAL | QGD_METHOD_FLAG_STATIC;
  // Each is_const() applies to the method registered just before it, so the order of the chain
  // matters. The single default of start belongs to its last argument: start(callable) runs with
  // priority 1, PRIORITY_NORMAL. The priority constants must stay within the 0 to 2 that
  // ThreadObject::start accepts.
  NativeClassBuilder(cls)
      .method("start",
              [](NativeCall &c) { return Value(self(c).start(to_callable(c.arg(0)), to_int(c.arg(1)))); },
              {{"callable", QGD_TYPE_CALLABLE}, enum_arg("priority", "Thread.Priority")},
              Ret::enumeration("Error"), {Value(1)})
      .method(
          "wait_to_finish", [](NativeCall &c) { return self(c).wait_to_finish(); }, {}, Ret::variant())
      .method(
          "is_started", [](NativeCall &c) { return Value(self(c).is_started()); }, {}, QGD_TYPE_BOOL)
      .is_const()
      .method(
          "is_alive", [](NativeCall &c) { return Value(self(c).is_alive()); }, {}, QGD_TYPE_BOOL)
      .is_const()
      .method(
          "get_id", [](NativeCall &c) { return Value(self(c).id_text()); }, {}, QGD_TYPE_STRING)
      .is_const()
      .method("set_thread_safety_checks_enabled", &set_thread_safety_checks_enabled,
              {{"enabled", QGD_TYPE_BOOL}}, QGD_TYPE_NIL, {}, static_flags)
      .method(
          "is_main_thread", [](NativeCall &) { return Value(is_main_thread()); }, {}, QGD_TYPE_BOOL, {},
          static_flags)
      .constant("Priority", "PRIORITY_LOW", 0)
      .constant("Priority", "PRIORITY_NORMAL", 1)
      .constant("Priority", "PRIORITY_HIGH", 2);
}

}  // namespace qjhost::detail
