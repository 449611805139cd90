#pragma once

#include <memory>

#include "core/key.h"

namespace qj {

class QueueShared;

// The one-shot hand-back of one claimed key. It gives the key back to its queue exactly once:
// through complete(), or else when it is destroyed, on whatever thread that happens, also while
// an exception unwinds or when a task that holds it is dropped unrun. It keeps the queue's
// shared state alive until then. A run stores its results first and hands the key back last.
// Any thread, one at a time: a completion belongs to the thread that holds it and may be moved
// to another.
class Completion {
 public:
  Completion(std::shared_ptr<QueueShared> shared, Key key);
  Completion(Completion &&other) noexcept;
  // Hands back the key this completion still holds before it takes over the other's.
  Completion &operator=(Completion &&other) noexcept;
  Completion(const Completion &) = delete;
  Completion &operator=(const Completion &) = delete;
  ~Completion();

  // Hands the key back now and lets go of the shared state; the completion is spent, and a
  // second call does nothing. Errors of the hand-back itself (out of memory) propagate.
  void complete() &&;

  Key key() const { return key_; }
  // True while the key is still to be handed back by this completion (false once it was, and
  // in a completion that was moved from).
  bool pending() const { return !done_; }

 private:
  // Hands back without letting anything escape: it runs in the destructor.
  void release() noexcept;

  std::shared_ptr<QueueShared> shared_;
  Key key_ = 0;
  bool done_ = false;
};

}  // namespace qj
