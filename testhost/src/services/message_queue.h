// The main MessageQueue: call_deferred from any thread lands here (behind a mutex); the main
// thread flushes it. A flush runs until the queue is empty, so calls queued during it run in
// it; a nested flush does nothing (ERR_BUSY). A call whose target object is gone is skipped; a
// custom callable with object id 0 still runs.
#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "callable/callable.h"
#include "qjhost/host.h"

namespace qjhost::detail {

class MessageQueue {
 public:
  // Any thread.
  void push(CallableVal callable, std::vector<Value> args, bool show_error);
  std::size_t size() const;
  // Any thread. Calls queued so far whose callable prints as that name.
  std::size_t pushed(std::string_view name) const;
  // Main thread. Returns the engine's Error (OK, or BUSY when a flush is already running).
  std::int64_t flush();
  // Main thread, at teardown: drops what is queued without running it.
  void clear();

 private:
  struct Message {
    CallableVal callable;
    std::vector<Value> args;
    bool show_error = true;
  };
  void run(const Message &message);

  mutable std::mutex mutex_;  // leaf lock; messages are run and released outside it
  std::deque<Message> messages_;
  std::map<std::string, std::size_t, std::less<>> pushed_;  // by the callable's text
  std::atomic<bool> flushing_{false};
};

// Queues into the live Engine's queue; prints an error when there is no Engine. Any thread.
void message_queue_push(const CallableVal &callable, std::vector<Value> args, bool show_error);

}  // namespace qjhost::detail
