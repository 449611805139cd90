// Copy, move and release of an engine value that lives in opaque storage. Each value type names
// its storage size and the engine's copy constructor and destructor for it, and supplies
// make_empty (the value it default-constructs to, which a moved-from value is left holding).
// Copies may be made and released on any thread, as the engine allows for these types.
#pragma once

#include <cstddef>
#include <cstring>

#include "gdx/api.h"
#include "qgd_interface.h"

namespace gdx::detail {

template <class Derived, std::size_t Size, qgd_ptr_constructor_fn Api::*Copy,
          qgd_ptr_destructor_fn Api::*Destroy>
class OpaqueValue {
 public:
  void *raw() { return storage_; }
  const void *raw() const { return storage_; }

 protected:
  OpaqueValue() = default;  // the derived constructor, or the engine, fills the storage

  OpaqueValue(const OpaqueValue &other) {
    const qgd_const_type_ptr args[] = {other.storage_};
    (api().*Copy)(storage_, args);
  }

  OpaqueValue(OpaqueValue &&other) noexcept {
    Derived::make_empty(storage_);
    swap_storage(other);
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

  ~OpaqueValue() { (api().*Destroy)(storage_); }

  alignas(8) unsigned char storage_[Size];

 private:
  // Moves swap the bytes: the engine's values are plain handles that may be relocated.
  void swap_storage(OpaqueValue &other) noexcept {
    unsigned char tmp[Size];
    std::memcpy(tmp, storage_, Size);
    std::memcpy(storage_, other.storage_, Size);
    std::memcpy(other.storage_, tmp, Size);
  }
};

}  // namespace gdx::detail
