#include "core/completion.h"

#include <utility>

#include "core/shared.h"

namespace qj {

Completion::Completion(std::shared_ptr<QueueShared> shared, Key key)
    : shared_(std::move(shared)), key_(key), done_(shared_ == nullptr) {}

Completion::Completion(Completion &&other) noexcept
    : shared_(std::move(other.shared_)), key_(other.key_), done_(std::exchange(other.done_, true)) {}

Completion &Completion::operator=(Completion &&other) noexcept {
  if (this != &other) {
    release();
    shared_ = std::move(other.shared_);
    key_ = other.key_;
    done_ = std::exchange(other.done_, true);
  }
  return *this;
}

Completion::~Completion() {
  release();
}

void Completion::complete() && {
  if (done_) return;
  // Marked done before publishing, so that nothing can hand the key back a second time.
  done_ = true;
  std::shared_ptr<QueueShared> shared = std::move(shared_);
  shared->publish(key_);
}

void Completion::release() noexcept {
  if (done_) {
    shared_.reset();
    return;
  }
  done_ = true;
  std::shared_ptr<QueueShared> shared = std::move(shared_);
  try {
    shared->publish(key_);
  } catch (...) {
    // Only an allocation failure gets here, and a destructor has no one to tell.
  }
}

}  // namespace qj
