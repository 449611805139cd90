#include "drivers/native_threads.h"

#include <pthread.h>

#include <system_error>
#include <utility>

namespace qj {

namespace {

// Linux keeps 16 bytes with the terminating zero.
constexpr std::size_t kOsNameBytes = 15;

// The new thread's entry: nothing may escape it, or the process would end.
void run_thread(const std::string &os_name, ThreadBody &body) noexcept {
  try {
    pthread_setname_np(pthread_self(), os_name.c_str());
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

std::string NativeThreads::os_thread_name(std::string_view name) {
  if (name.size() <= kOsNameBytes) return std::string(name);
  std::size_t end = kOsNameBytes;
  // Back off continuation bytes (10xxxxxx) so that the cut falls before a lead byte.
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return std::string(name.substr(0, end));
}

SpawnResult NativeThreads::spawn(std::string_view name, JobPriority /*priority*/, ThreadBody body) {
  try {
    // The handle exists before the thread does, so that nothing can fail while a started
    // thread has no owner.
    auto handle = std::make_unique<NativeThread>();
    handle->thread_ = std::thread(
        [os_name = os_thread_name(name), body = std::move(body)]() mutable { run_thread(os_name, body); });
    return SpawnResult(std::move(handle));
  } catch (const std::system_error &e) {
    return SpawnResult(SpawnError{SpawnError::Os{e.code().message()}});
  } catch (const std::exception &e) {
    return SpawnResult(SpawnError{SpawnError::Os{e.what()}});
  }
}

}  // namespace qj
