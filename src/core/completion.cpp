#include "core/completion.h"

#include <utility>

#include "core/shared.h"

namespace qj {

Completion::Completion(std::shared_ptr<QueueShared> shared, Key key)
    : owned_(std::move(shared)), key_(key), done_(owned_ == nullptr) {}

Completion::Completion(Borrow, const std::shared_ptr<QueueShared> &lender, Key key)
    : lender_(&lender), key_(key), done_(lender == nullptr) {}

Completion::Completion(Completion &&other) noexcept {
  take(other);
}

Completion &Completion::operator=(Completion &&other) noexcept {
  if (this != &other) {
    release();
    take(other);
  }
  return *this;
}

Completion::~Completion() {
  release();
}

void Completion::take(Completion &other) noexcept {
  // Copying a shared_ptr only adds to its count, which cannot fail.
  owned_ = other.lender_ != nullptr ? *other.lender_ : std::move(other.owned_);
  key_ = other.key_;
  done_ = std::exchange(other.done_, true);
  other.let_go();
}

void Completion::let_go() noexcept {
  owned_.reset();
  lender_ = nullptr;
}

void Completion::complete() && {
  if (done_) return;
  // Marked done before publishing, so that nothing can hand the key back a second time.
  done_ = true;
  QueueShared *const shared = state();
  // Held through the hand-back and let go of when it returns or throws.
  const std::shared_ptr<QueueShared> keep = std::move(owned_);
  lender_ = nullptr;
  shared->publish(key_);
}

void Completion::release() noexcept {
  if (!done_) {
    done_ = true;
    try {
      state()->publish(key_);
    } catch (...) {
      // Only an allocation failure gets here, and a destructor has no one to tell.
    }
  }
  let_go();
}

}  // namespace qj
