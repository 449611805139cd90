// A small stack for thread_local use that has no destructor. MinGW's thread runtime can free a
// thread's TLS block before it runs the thread's thread_local destructors, so a thread_local
// std::vector may be destroyed from freed memory as its thread ends. This keeps its first
// entries inline and spills to the heap only while deeper, freeing the heap as it shrinks back.
// One thread: the owning thread alone.
#pragma once

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

namespace gdx::detail {

template <class T, std::size_t Inline>
class ThreadStack {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  T *begin() { return data(); }
  T *end() { return data() + size_; }

  void push(const T &value) {
    if (size_ == capacity()) grow();
    data()[size_++] = value;
  }

  void erase(T *at) {
    T *first = data();
    std::memmove(at, at + 1, static_cast<std::size_t>(first + size_ - (at + 1)) * sizeof(T));
    --size_;
    if (heap_ != nullptr && size_ <= Inline) {
      std::memcpy(inline_, heap_, size_ * sizeof(T));
      ::operator delete(heap_);
      heap_ = nullptr;
      heap_capacity_ = 0;
    }
  }

 private:
  T *data() { return heap_ != nullptr ? heap_ : inline_; }
  std::size_t capacity() const { return heap_ != nullptr ? heap_capacity_ : Inline; }

  void grow() {
    const std::size_t grown = capacity() * 2;
    T *bigger = static_cast<T *>(::operator new(grown * sizeof(T)));
    std::memcpy(bigger, data(), size_ * sizeof(T));
    if (heap_ != nullptr) ::operator delete(heap_);
    heap_ = bigger;
    heap_capacity_ = grown;
  }

  T inline_[Inline];
  std::size_t size_ = 0;
  T *heap_ = nullptr;
  std::size_t heap_capacity_ = 0;
};

}  // namespace gdx::detail
