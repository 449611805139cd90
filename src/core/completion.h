#pragma once

#include <memory>

#include "core/key.h"

namespace qj {

class QueueShared;
class Runner;

// The one-shot hand-back of one claimed key. It gives the key back to its queue exactly once:
// through complete(), or else when it is destroyed, on whatever thread that happens, also while
// an exception unwinds or when a task that holds it is dropped unrun. It keeps the queue's
// shared state alive until then. A run stores its results first and hands the key back last.
// The completion a Runner makes for a run borrows the Runner's reference to the state, which
// lasts the run; moving it anywhere (into a lane task, to another thread) takes a reference of
// its own, so a completion that outlives the run still keeps the state alive.
// Any thread, one at a time: a completion belongs to the thread that holds it and may be moved
// to another.
class Completion {
 public:
  Completion(std::shared_ptr<QueueShared> shared, Key key);
  // Takes a reference of its own when the other one borrowed.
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
  friend class Runner;
  struct Borrow {};
  // Borrows the holder's reference, which must outlast the completion unless it is moved.
  Completion(Borrow, const std::shared_ptr<QueueShared> &lender, Key key);

  QueueShared *state() const { return lender_ != nullptr ? lender_->get() : owned_.get(); }
  // Takes over the other's key and reference, making the reference its own.
  void take(Completion &other) noexcept;
  // Lets go of the state without handing anything back.
  void let_go() noexcept;
  // Hands back without letting anything escape: it runs in the destructor.
  void release() noexcept;

  std::shared_ptr<QueueShared> owned_;
  const std::shared_ptr<QueueShared> *lender_ = nullptr;  // set instead of owned_ while borrowing
  Key key_ = 0;
  bool done_ = false;
};

}  // namespace qj
