/*
 * Blocks threads until a flush by counting tickets: each waiter takes the next number, and a flush
 * marks all numbers handed out so far as served.
 */
#include "rendering/server_queue.h"

namespace qjhost::detail {

void ServerQueue::wait_for_flush() {
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = ++requested_;
  // With ticket 3 and two served, a flush raises served_ to 3 and ends the wait; spurious wakeups
  // go back to sleep.
  flushed_.wait(lock, [&] { return served_ >= ticket || released_; });
}

void ServerQueue::flush() {
  {
    std::lock_guard lock(mutex_);
    served_ = requested_;
  }
  flushed_.notify_all();
}

void ServerQueue::release_all() {
  {
    std::lock_guard lock(mutex_);
    released_ = true;
  }
  flushed_.notify_all();
}

void ServerQueue::reset() {
  std::lock_guard lock(mutex_);
  requested_ = served_ = 0;
  released_ = false;
}

std::uint64_t ServerQueue::waiting() const {
  std::lock_guard lock(mutex_);
  return requested_ - served_;
}

ServerQueue &server_queue() {
  static ServerQueue *queue = new ServerQueue();  // threads may still wait in it at exit
  return *queue;
}

}  // namespace qjhost::detail
