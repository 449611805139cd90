/*
 * Implements packed arrays as one std::vector per element type behind the PackedStore interface,
 * so callers exchange Values whatever the element is. PackedVal copies share a store by count.
 * Writes are meant to go through writable, which first creates a missing store or clones a shared
 * one, while reads use the store as it is.
 */
#include "variant/packed_store.h"

#include "variant/convert.h"

namespace qjhost::detail {

namespace {

template <typename T>
struct PackedOf final : PackedStore {
  explicit PackedOf(Type t) : PackedStore(t) {}
  std::vector<T> items;

  static T from(const Value &v) {
    if constexpr (std::is_same_v<T, Str>) {
      return to_str(v);
    } else if constexpr (std::is_floating_point_v<T>) {
      return static_cast<T>(to_float(v));
    } else {
      // Narrow element types keep only the low bits: 300 written to a byte array is stored as 44.
      return static_cast<T>(to_int(v));
    }
  }
  static Value to(const T &item) {
    if constexpr (std::is_same_v<T, Str>) {
      return make_value(item);
    } else if constexpr (std::is_floating_point_v<T>) {
      return Value(static_cast<double>(item));
    } else {
      return Value(static_cast<std::int64_t>(item));
    }
  }

  std::size_t size() const override { return items.size(); }
  // The index is not checked here or in set; the caller compares it with size first.
  Value get(std::size_t index) const override { return to(items[index]); }
  void set(std::size_t index, const Value &v) override { items[index] = from(v); }
  // Added elements are zero, or empty for strings.
  void resize(std::size_t n) override { items.resize(n); }
  void push_back(const Value &v) override { items.push_back(from(v)); }
  PackedStore *clone() const override {
    // The copy starts with a count of 1, owned by whoever called clone.
    auto *copy = new PackedOf<T>(type);
    copy->items = items;
    return copy;
  }
  // The pointer lasts only until a resize or push_back moves the elements.
  void *data() override { return items.data(); }
};

}  // namespace

bool packed_type_supported(Type type) {
  switch (type) {
    case QGD_TYPE_PACKED_BYTE_ARRAY:
    case QGD_TYPE_PACKED_INT32_ARRAY:
    case QGD_TYPE_PACKED_INT64_ARRAY:
    case QGD_TYPE_PACKED_FLOAT32_ARRAY:
    case QGD_TYPE_PACKED_FLOAT64_ARRAY:
    case QGD_TYPE_PACKED_STRING_ARRAY:
      return true;
    default:
      return false;
  }
}

PackedStore *new_packed_store(Type type) {
  switch (type) {
    case QGD_TYPE_PACKED_BYTE_ARRAY:
      return new PackedOf<std::uint8_t>(type);
    case QGD_TYPE_PACKED_INT32_ARRAY:
      return new PackedOf<std::int32_t>(type);
    case QGD_TYPE_PACKED_INT64_ARRAY:
      return new PackedOf<std::int64_t>(type);
    case QGD_TYPE_PACKED_FLOAT32_ARRAY:
      return new PackedOf<float>(type);
    case QGD_TYPE_PACKED_FLOAT64_ARRAY:
      return new PackedOf<double>(type);
    case QGD_TYPE_PACKED_STRING_ARRAY:
      return new PackedOf<Str>(type);
    default:
      return nullptr;
  }
}

namespace {
// Gives up one count; a null store, meaning an empty array, is accepted.
void drop(PackedStore *store) {
  if (store && store->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete store;
}
}  // namespace

PackedVal::PackedVal(const PackedVal &other) noexcept : rep_{nullptr, other.rep_.store} {
  if (rep_.store) rep_.store->refs.fetch_add(1, std::memory_order_relaxed);
}

PackedVal &PackedVal::operator=(const PackedVal &other) noexcept {
  if (rep_.store != other.rep_.store) {
    // The new store is counted before the old one is dropped, and rep_ already points to the new
    // one when the old elements are released.
    if (other.rep_.store) other.rep_.store->refs.fetch_add(1, std::memory_order_relaxed);
    PackedStore *old = rep_.store;
    rep_.store = other.rep_.store;
    drop(old);
  }
  return *this;
}

PackedVal::~PackedVal() {
  drop(rep_.store);
}

PackedStore &PackedVal::writable(Type type) {
  if (!rep_.store) {
    // The type matters only in this case and must be a supported one; an existing store keeps its
    // own element type.
    rep_.store = new_packed_store(type);
  } else if (rep_.store->refs.load(std::memory_order_acquire) > 1) {
    PackedStore *own = rep_.store->clone();
    // Gives up this value's share; the other holders keep the old store unchanged.
    drop(rep_.store);
    rep_.store = own;
  }
  return *rep_.store;
}

}  // namespace qjhost::detail
