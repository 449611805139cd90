#include "drivers/native_threads.h"

#include <system_error>
#include <utility>

#include "drivers/thread_name.h"

namespace qj {

namespace {

// The new thread's entry: nothing may escape it, or the process would end.
void run_thread(const std::string &name, ThreadBody &body) noexcept {
  try {
    platform::name_current_thread(name);
    body();
  } catch (...) {
    // A body that fails ends its thread; the owner joins it as usual and hears nothing.
  }
  try {
    // The body's captures are released here, on this thread, still inside the guard.
    ThreadBody spent = std::move(body);
  } catch (...) {
  }
}

}  // namespace

NativeThread::~NativeThread() {
  if (thread_.joinable()) thread_.detach();
}

void NativeThread::join() {
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    // A thread cannot wait for itself; it ends on its own once it returns.
    thread_.detach();
    return;
  }
  try {
    thread_.join();
  } catch (const std::system_error &) {
    // Only a thread that is gone already gets here.
  }
}

SpawnResult NativeThreads::spawn(std::string_view name, JobPriority /*priority*/, ThreadBody body) {
  try {
    // The handle exists before the thread does, so that nothing can fail while a started
    // thread has no owner.
    auto handle = std::make_unique<NativeThread>();
    handle->thread_ =
        std::thread([name = std::string(name), body = std::move(body)]() mutable { run_thread(name, body); });
    return SpawnResult(std::move(handle));
  } catch (const std::system_error &e) {
    return SpawnResult(SpawnError{SpawnError::Os{e.code().message()}});
  } catch (const std::exception &e) {
    return SpawnResult(SpawnError{SpawnError::Os{e.what()}});
  }
}

}  // namespace qj
