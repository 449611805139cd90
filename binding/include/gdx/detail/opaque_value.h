// Copy, move and release of an engine value that lives in opaque storage. Each value type names
// its storage size and the engine's copy constructor and destructor for it, and supplies
// make_empty (the value it default-constructs to, which a moved-from value is left holding).
// Copies may be made and released on any thread, as the engine allows for these types.
//
// For a type whose empty value is a new store in the engine (Array, Dictionary: LazyEmpty), a
// moved-from value holds nothing instead: all-zero storage, which the engine never makes for
// those types. Nothing is released for it, and the empty store is made only if the moved-from
// value is used again (its raw storage asked for).
#pragma once

#include <cstddef>
#include <cstring>

#include "gdx/api.h"
#include "qgd_interface.h"

namespace gdx::detail {

template <class Derived, std::size_t Size, qgd_ptr_constructor_fn Api::*Copy,
          qgd_ptr_destructor_fn Api::*Destroy, bool LazyEmpty = false>
class OpaqueValue {
 public:
  void *raw() {
    if constexpr (LazyEmpty) fill_if_nothing();
    return storage_;
  }
  const void *raw() const {
    if constexpr (LazyEmpty) fill_if_nothing();
    return storage_;
  }

 protected:
  // The derived constructor, or the engine, fills the storage. Until then it does not read as
  // nothing, so that raw() hands it over as it is.
  OpaqueValue() {
    if constexpr (LazyEmpty) std::memset(storage_, 0xff, Size);
  }

  OpaqueValue(const OpaqueValue &other) {
    const qgd_const_type_ptr args[] = {other.raw()};
    (api().*Copy)(storage_, args);
  }

  OpaqueValue(OpaqueValue &&other) noexcept {
    if constexpr (LazyEmpty) {
      std::memcpy(storage_, other.storage_, Size);
      std::memset(other.storage_, 0, Size);
    } else {
      Derived::make_empty(storage_);
      swap_storage(other);
    }
  }

  OpaqueValue &operator=(const OpaqueValue &other) {
    if (this != &other) {
      OpaqueValue copy(other);
      swap_storage(copy);
    }
    return *this;
  }

  OpaqueValue &operator=(OpaqueValue &&other) noexcept {
    swap_storage(other);
    return *this;
  }

  ~OpaqueValue() {
    if constexpr (LazyEmpty) {
      if (holds_nothing()) return;
    }
    (api().*Destroy)(storage_);
  }

  // Mutable: a const value that holds nothing gets its empty store when it is first used.
  alignas(8) mutable unsigned char storage_[Size];

 private:
  bool holds_nothing() const {
    static constexpr unsigned char kNothing[Size] = {};
    return std::memcmp(storage_, kNothing, Size) == 0;
  }
  void fill_if_nothing() const {
    if (holds_nothing()) Derived::make_empty(storage_);
  }

  // Moves swap the bytes: the engine's values are plain handles that may be relocated.
  void swap_storage(OpaqueValue &other) noexcept {
    unsigned char tmp[Size];
    std::memcpy(tmp, storage_, Size);
    std::memcpy(storage_, other.storage_, Size);
    std::memcpy(other.storage_, tmp, Size);
  }
};

}  // namespace gdx::detail
