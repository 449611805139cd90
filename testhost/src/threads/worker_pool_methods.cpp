// The "WorkerThreadPool" singleton's script methods.
#include "classdb/classdb.h"
#include "classdb/native_builder.h"
#include "classdb/natives.h"
#include "harness/host_state.h"
#include "threads/worker_pool.h"
#include "variant/convert.h"

namespace qjhost::detail {

namespace {

// Null when there is no host or the host has no pool, so each caller picks its own fallback
// answer.
WorkerPool *pool() {
  HostState *h = host();
  return h ? h->pool.get() : nullptr;
}

Value add_task(NativeCall &c) {
  WorkerPool *p = pool();
  // Pool ids start at 1, so -1 cannot be mistaken for a real task.
  if (!p) return Value(-1);
  return Value(p->add_task(to_callable(c.arg(0)), to_bool(c.arg(1)), to_str(c.arg(2)).text()));
}

}  // namespace

void define_worker_thread_pool_class() {
  ClassInfo &cls = classdb::define_native("WorkerThreadPool", "Object", nullptr, false);
  // add_task has defaults for its last two arguments, so a script may pass the action alone.
  NativeClassBuilder(cls)
      .method(
          "add_task", &add_task,
          {{"action", QGD_TYPE_CALLABLE}, {"high_priority", QGD_TYPE_BOOL}, {"description", QGD_TYPE_STRING}},
          QGD_TYPE_INT, {Value(false), Value("")})
      .method(
          "is_task_completed",
          [](NativeCall &c) {
            WorkerPool *p = pool();
            // The null test comes first, so without a pool the answer is false and the pool is not
            // touched.
            return Value(p && p->is_task_completed(to_int(c.arg(0))));
          },
          {{"task_id", QGD_TYPE_INT}}, QGD_TYPE_BOOL)
      .is_const()
      .method(
          "wait_for_task_completion",
          [](NativeCall &c) {
            WorkerPool *p = pool();
            // Without a pool the wait returns 31 at once instead of blocking. The explicit
            // std::int64_t gives both arms of the conditional one type.
            return Value(p ? p->wait_for_task_completion(to_int(c.arg(0))) : std::int64_t{31});
          },
          {{"task_id", QGD_TYPE_INT}}, Ret::enumeration("Error"))
      .method(
          "get_caller_task_id", [](NativeCall &) { return Value(WorkerPool::caller_task_id()); }, {},
          QGD_TYPE_INT)
      .is_const()
      .method(
          "get_caller_group_id", [](NativeCall &) { return Value(-1); }, {}, QGD_TYPE_INT)
      .is_const();
}

}  // namespace qjhost::detail
