// The rendering server's command queue, as far as blocking getters need it: a getter called off
// the server thread (the main thread) waits until the main thread flushes (force_sync, or the
// frame's flush). Any thread; the mutex is a leaf.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace qjhost::detail {

class ServerQueue {
 public:
  // Off the main thread: queues one request and waits for the next flush.
  void wait_for_flush();
  // Main thread: runs every queued request.
  void flush();
  // Engine teardown: nobody waits any more.
  void release_all();
  // A new Engine: nothing queued, nothing released.
  void reset();
  std::uint64_t waiting() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable flushed_;
  std::uint64_t requested_ = 0;
  std::uint64_t served_ = 0;
  bool released_ = false;
};

ServerQueue &server_queue();

}  // namespace qjhost::detail
