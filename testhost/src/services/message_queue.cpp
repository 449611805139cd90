/*
 * Holds deferred calls and runs them in the order they were pushed. message_queue_push hands a
 * call to the host's queue, and flush takes messages out one at a time until none is left. The
 * lock is not held while a call runs, so a deferred call may push more, which the same flush then
 * runs.
 */
#include "services/message_queue.h"

#include <optional>

#include "base/errors.h"
#include "base/prints.h"
#include "base/text.h"
#include "harness/host_state.h"
#include "object/calls.h"
#include "object/object_db.h"

namespace qjhost::detail {

void MessageQueue::push(CallableVal callable, std::vector<Value> args, bool show_error) {
  // The name must be taken before the callable is moved into the message.
  std::string name = callable.text();
  Message m{std::move(callable), std::move(args), show_error};
  std::lock_guard lock(mutex_);
  // These counts are not lowered by flush or clear.
  ++pushed_[std::move(name)];
  messages_.push_back(std::move(m));
}

std::size_t MessageQueue::pushed(std::string_view name) const {
  std::lock_guard lock(mutex_);
  auto it = pushed_.find(name);
  return it == pushed_.end() ? 0 : it->second;
}

std::size_t MessageQueue::size() const {
  std::lock_guard lock(mutex_);
  return messages_.size();
}

std::int64_t MessageQueue::flush() {
  // A flush started from within a deferred call, or on a second thread, returns BUSY at once.
  if (flushing_.exchange(true, std::memory_order_acq_rel)) return err::BUSY;
  for (;;) {
    std::optional<Message> next;
    {
      std::lock_guard lock(mutex_);
      if (messages_.empty()) break;
      next.emplace(std::move(messages_.front()));
      messages_.pop_front();
    }
    run(*next);
  }
  flushing_.store(false, std::memory_order_release);
  return err::OK;
}

void MessageQueue::clear() {
  // Declared before the lock, so the messages are destroyed after it is released.
  std::deque<Message> dropped;
  std::lock_guard lock(mutex_);
  dropped.swap(messages_);
}

void MessageQueue::run(const Message &message) {
  const CallableVal &c = message.callable;
  if (c.is_null()) return;
  const ObjectId target = c.object_id();
  if (c.is_standard() && !object_db::get(target)) return;
  // A custom callable with id 0 has no target to check and is called anyway.
  if (c.is_custom() && target != 0 && !object_db::get(target)) return;
  std::vector<const Value *> args;
  args.reserve(message.args.size());
  for (const Value &a : message.args) args.push_back(&a);
  Value ret;
  qgd_call_error error{QGD_CALL_OK, 0, 0};
  c.call(args.data(), static_cast<std::int64_t>(args.size()), ret, error);
  if (message.show_error && error.error != QGD_CALL_OK) {
    QJH_ERROR(cat("Error calling deferred method: ",
                  callable_error_text(c, args.data(), static_cast<std::int64_t>(args.size()), error), "."),
              "_call_function", "core/object/message_queue.cpp");
  }
}

void message_queue_push(const CallableVal &callable, std::vector<Value> args, bool show_error) {
  HostState *h = host();
  if (!h) {
    QJH_ERROR("Condition \"!MessageQueue::get_singleton()\" is true.", "push_callablep",
              "core/object/message_queue.cpp");
    return;
  }
  h->messages.push(callable, std::move(args), show_error);
}

}  // namespace qjhost::detail
