#include "drivers/native_threads.h"

#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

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

// Threads let go unjoined, each with its end flag. Never destroyed: a thread may hand itself
// over while statics go. The mutex is a leaf; nothing is joined under it.
struct LetGo {
  struct Entry {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> ended;
  };
  std::mutex mutex;
  std::vector<Entry> threads;
};

LetGo &let_go() {
  static LetGo *registry = new LetGo();
  return *registry;
}

// Takes the thread; joins those let go before that have ended since (a short wait for each).
void hand_over(std::thread thread, std::shared_ptr<std::atomic<bool>> ended) {
  std::vector<LetGo::Entry> done;
  {
    std::lock_guard lock(let_go().mutex);
    auto &threads = let_go().threads;
    for (auto it = threads.begin(); it != threads.end();) {
      if (it->ended && it->ended->load(std::memory_order_acquire) &&
          it->thread.get_id() != std::this_thread::get_id()) {
        done.push_back(std::move(*it));
        it = threads.erase(it);
      } else {
        ++it;
      }
    }
    threads.push_back(LetGo::Entry{std::move(thread), std::move(ended)});
  }
  for (LetGo::Entry &entry : done) entry.thread.join();
}

}  // namespace

NativeThread::~NativeThread() {
  if (thread_.joinable()) hand_over(std::move(thread_), std::move(ended_));
}

void NativeThread::join() {
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    // A thread cannot wait for itself; it ends on its own once it returns, and is joined later.
    hand_over(std::move(thread_), std::move(ended_));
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
    handle->ended_ = std::make_shared<std::atomic<bool>>(false);
    handle->thread_ =
        std::thread([name = std::string(name), body = std::move(body), ended = handle->ended_]() mutable {
          run_thread(name, body);
          ended->store(true, std::memory_order_release);
        });
    return SpawnResult(std::move(handle));
  } catch (const std::system_error &e) {
    return SpawnResult(SpawnError{SpawnError::Os{e.code().message()}});
  } catch (const std::exception &e) {
    return SpawnResult(SpawnError{SpawnError::Os{e.what()}});
  }
}

void NativeThreads::join_let_go() {
  std::vector<LetGo::Entry> all;
  {
    std::lock_guard lock(let_go().mutex);
    all.swap(let_go().threads);
  }
  for (LetGo::Entry &entry : all) {
    if (entry.thread.get_id() == std::this_thread::get_id()) {
      entry.thread.detach();  // only a caller off the main thread could be one of them
    } else {
      entry.thread.join();
    }
  }
}

std::size_t NativeThreads::let_go_count() {
  std::lock_guard lock(let_go().mutex);
  return let_go().threads.size();
}

}  // namespace qj
