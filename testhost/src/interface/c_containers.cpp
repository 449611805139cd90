// Array, Dictionary and PackedByteArray element access, and keyed access of a Variant.
#include "base/prints.h"
#include "interface/proc_table.h"
#include "variant/array_store.h"
#include "variant/dictionary_store.h"
#include "variant/packed_store.h"
#include "variant/rep.h"

namespace qjhost::detail {

namespace {

qgd_variant_ptr array_index(qgd_type_ptr self, qgd_int index) {
  auto &items = ArrayRef::at(self).store().items;
  // With 3 items the indexes 0 to 2 are valid, while -1 and 3 give null. Negative indexes do not
  // count from the end.
  if (index < 0 || static_cast<std::size_t>(index) >= items.size()) return nullptr;
  // The address of the element itself, not a copy: a write through it changes the array. It is
  // good only as long as the element stays where it is.
  return &items[static_cast<std::size_t>(index)];
}

qgd_variant_ptr array_index_const(qgd_const_type_ptr self, qgd_int index) {
  // Dropping const is sound here because array_index only looks the element up and changes
  // nothing.
  return array_index(const_cast<void *>(self), index);
}

void array_set_typed(qgd_type_ptr self, qgd_variant_type type, qgd_const_string_name_ptr class_name,
                     qgd_const_variant_ptr script) {
  // A null class name or script stands for none and is passed on as an empty Name or a nil Value.
  set_array_type(ArrayRef::at(self).store(), type, class_name ? Name::at(class_name) : Name(),
                 script ? value_at(script) : Value());
}

qgd_variant_ptr dictionary_index(qgd_type_ptr self, qgd_const_variant_ptr key) {
  // Looking up an absent key adds it, so even a read through this entry can change the dictionary.
  // The const version below uses find and leaves the dictionary alone.
  return &DictRef::at(self).store().get_or_insert(value_at(key));
}

// The engine's const index never gives null: an absent key is a reported bug of the caller,
// answered with one shared nil.
qgd_variant_ptr dictionary_index_const(qgd_const_type_ptr self, qgd_const_variant_ptr key) {
  if (Value *found = DictRef::at(self).store().find(value_at(key))) return found;
  QJH_ERROR("Bug: Dictionary::operator[] used when there was no value for the given key, please report.",
            "operator[]", "core/variant/dictionary.cpp");
  // Every miss gets the same Value, so callers have to treat it as read-only: a change would show
  // up in each later miss.
  static Value *const shared_nil = new Value();  // never released: callers may hold it at exit
  return shared_nil;
}

// Keyed access of a Variant; the host keys Dictionaries only (other values: not valid).
Value *dictionary_entry(qgd_const_variant_ptr self, qgd_const_variant_ptr key, qgd_bool *r_valid) {
  const Value &v = value_at(self);
  const bool keyed = v.type() == QGD_TYPE_DICTIONARY;
  // Valid tells only whether the value can be keyed, not whether the key was found. It is written
  // before the lookup, and r_valid may be null.
  if (r_valid) *r_valid = keyed ? 1 : 0;
  return keyed ? DictRef::at(&rep(v).u).store().find(value_at(key)) : nullptr;
}

qgd_bool variant_has_key(qgd_const_variant_ptr self, qgd_const_variant_ptr key, qgd_bool *r_valid) {
  // An absent key in a Dictionary is a proper answer here: the result is 0 while r_valid stays 1.
  return dictionary_entry(self, key, r_valid) != nullptr ? 1 : 0;
}

void variant_get_keyed(qgd_const_variant_ptr self, qgd_const_variant_ptr key, qgd_uninit_variant_ptr r_ret,
                       qgd_bool *r_valid) {
  const Value *found = dictionary_entry(self, key, r_valid);
  // Reading is stricter than asking. For a Dictionary holding only "a", variant_has_key for "b"
  // gives 0 with valid 1, but this function gives nil with valid 0.
  if (!found && r_valid) *r_valid = 0;
  // The return slot is raw memory and is constructed on each path, so the caller can destroy it
  // even when r_valid is 0.
  new (r_ret) Value(found ? *found : Value());
}

uint8_t *bytes_index(qgd_type_ptr self, qgd_int index) {
  PackedVal &p = PackedVal::at(self);
  if (index < 0 || static_cast<std::size_t>(index) >= p.size()) return nullptr;
  // The range check comes first, so writable() is not called for an index that gives null. The
  // pointer returned is for writing, which is why it comes from writable() and not from store() as
  // in the const version.
  return static_cast<uint8_t *>(p.writable(QGD_TYPE_PACKED_BYTE_ARRAY).data()) + index;
}

const uint8_t *bytes_index_const(qgd_const_type_ptr self, qgd_int index) {
  const PackedVal &p = PackedVal::at(self);
  // An index that passes proves the array is not empty, so the store is read only when there is at
  // least one byte.
  if (index < 0 || static_cast<std::size_t>(index) >= p.size()) return nullptr;
  return static_cast<const uint8_t *>(const_cast<PackedStore *>(p.store())->data()) + index;
}

}  // namespace

void add_container_procs(std::vector<ProcEntry> &out) {
  out.insert(
      out.end(),
      {
          {"array_operator_index", proc<qgd_array_operator_index_fn>(&array_index)},
          {"array_operator_index_const", proc<qgd_array_operator_index_const_fn>(&array_index_const)},
          {"array_set_typed", proc<qgd_array_set_typed_fn>(&array_set_typed)},
          {"dictionary_operator_index", proc<qgd_dictionary_operator_index_fn>(&dictionary_index)},
          {"dictionary_operator_index_const",
           proc<qgd_dictionary_operator_index_const_fn>(&dictionary_index_const)},
          {"variant_has_key", proc<qgd_variant_has_key_fn>(&variant_has_key)},
          {"variant_get_keyed", proc<qgd_variant_get_keyed_fn>(&variant_get_keyed)},
          {"packed_byte_array_operator_index", proc<qgd_packed_byte_array_operator_index_fn>(&bytes_index)},
          {"packed_byte_array_operator_index_const",
           proc<qgd_packed_byte_array_operator_index_const_fn>(&bytes_index_const)},
      });
}

}  // namespace qjhost::detail
