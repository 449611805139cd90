#include "threads/thread_object.h"

#include <mutex>
#include <vector>

#include "base/errors.h"
#include "base/prints.h"
#include "base/text.h"
#include "base/threads.h"
#include "classdb/classdb.h"
#include "harness/host_state.h"
#include "object/calls.h"
#include "object/object_db.h"
#include "object/object_value.h"

namespace qjhost::detail {

namespace {

constexpr const char *kFile = "core/core_bind.cpp";
std::atomic<std::uint64_t> next_thread_number{1};

// OS threads of destroyed Thread objects, left running. A leaf lock.
std::mutex orphans_lock;
std::vector<std::thread> orphans;

std::string callable_name(const CallableVal &c) {
  if (c.is_custom()) return c.text();
  return c.method_name().text();
}

}  // namespace

ThreadObject::ThreadObject() : RefCounted(classdb::find(Name("Thread"))) {}

ThreadObject::~ThreadObject() {
  std::thread os;
  {
    std::lock_guard lock(mutex_);
    os = std::move(os_thread_);
  }
  if (os.joinable()) {
    // As the engine: the OS thread is left to run on; the warning shows even if it has returned.
    // Recorded first, so that a test that has seen the warning also finds the thread at teardown.
    {
      std::lock_guard lock(orphans_lock);
      orphans.push_back(std::move(os));
    }
    engine_warning(
        "A Thread object is being destroyed without its completion having been realized.\nPlease call "
        "wait_to_finish() on it to ensure correct cleanup.",
        "~Thread", "core/os/thread.cpp", 102);
  }
}

void join_orphaned_threads() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(orphans_lock);
    threads.swap(orphans);
  }
  for (std::thread &t : threads) t.join();
}

std::string ThreadObject::id_text() const {
  if (!is_started()) return "";
  return std::to_string(thread_number_.load());
}

std::int64_t ThreadObject::start(const CallableVal &callable, std::int64_t priority) {
  if (is_started()) {
    QJH_ERROR("Thread already started.", "start", kFile);
    return err::ALREADY_IN_USE;
  }
  if (!callable.is_valid()) {
    QJH_ERROR("Condition \"!p_callable.is_valid()\" is true. Returning: ERR_INVALID_PARAMETER", "start",
              kFile);
    return err::INVALID_PARAMETER;
  }
  if (priority < 0 || priority > 2) {
    QJH_ERROR(cat("Index p_priority = ", priority, " is out of bounds (PRIORITY_MAX = 3)."), "start", kFile);
    return err::INVALID_PARAMETER;
  }
  if (HostState *h = host()) {
    const int index = h->thread_starts.fetch_add(1);
    {
      std::lock_guard record(h->start_priorities_lock);
      h->start_priorities.push_back(priority);
    }
    if (h->faults.thread_start_fails && h->faults.thread_start_fails(index))
      return h->faults.thread_start_error;
  }
  thread_number_.store(next_thread_number.fetch_add(1));
  std::lock_guard lock(mutex_);
  result_ = Value();
  target_ = callable;
  running_.store(true, std::memory_order_release);
  started_.store(true, std::memory_order_release);
  os_thread_ = std::thread(&ThreadObject::run, id(), callable, id_text());
  return err::OK;
}

// The new thread holds no reference to the Thread object while the callable runs (a script
// that keeps the Thread keeps it alive); afterwards it takes it again by id, if it still exists.
void ThreadObject::run(ObjectId self, CallableVal callable, std::string id_text) {
  if (!callable.is_valid()) {
    Value again = object_db::get_value(self);
    if (auto *t = static_cast<ThreadObject *>(value_object(again))) t->running_.store(false);
    QJH_ERROR(cat("Could not call function '", callable_name(callable),
                  "' on previously freed instance to start thread ", id_text, "."),
              "_start_func", kFile);
    return;
  }
  Value ret;
  qgd_call_error error{QGD_CALL_OK, 0, 0};
  callable.call(nullptr, 0, ret, error);
  {
    Value again = object_db::get_value(self);
    if (auto *t = static_cast<ThreadObject *>(value_object(again))) {
      {
        std::lock_guard lock(t->mutex_);
        t->result_ = ret;
      }
      t->running_.store(false, std::memory_order_release);
    }
  }  // the last reference may go here, on this thread
  if (error.error != QGD_CALL_OK) {
    QJH_ERROR(cat("Could not call function '", callable_name(callable), "' to start thread ", id_text, ": ",
                  callable_error_text(callable, nullptr, 0, error), "."),
              "_start_func", kFile);
  }
}

Value ThreadObject::wait_to_finish() {
  if (!is_started()) {
    QJH_ERROR("Thread must have been started to wait for its completion.", "wait_to_finish", kFile);
    return Value();
  }
  std::thread os;
  {
    std::lock_guard lock(mutex_);
    if (os_thread_.get_id() == std::this_thread::get_id()) {
      QJH_ERROR("Threads can't wait to finish on themselves, another thread must wait.", "wait_to_finish",
                "core/os/thread.cpp");
      Value r = result_;
      CallableVal dropped = std::move(target_);
      return r;
    }
    os = std::move(os_thread_);
  }
  if (os.joinable()) os.join();
  Value r;
  CallableVal dropped;
  {
    std::lock_guard lock(mutex_);
    r = result_;
    dropped = std::move(target_);
  }
  started_.store(false, std::memory_order_release);
  return r;
}

}  // namespace qjhost::detail
