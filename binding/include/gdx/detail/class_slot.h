// Where the registration record of each extension C++ class is found from its type.
#pragma once

namespace gdx {
class Extension;
namespace detail {

struct ClassRecord;  // gdx/detail/class_record.h

template <class T>
struct ClassSlot {
  static inline ClassRecord *record = nullptr;  // set once, when the class is defined
};

template <class T>
inline constexpr bool is_extension_class = false;

}  // namespace detail
}  // namespace gdx
