// Copying and destroying Variant payloads, for every type the host supports.
#pragma once

#include "variant/rep.h"

namespace qjhost::detail {

// Builds dst (uninitialized) as a copy of src. A RefCounted object gains a reference (one that
// is already dying is read as null).
void variant_copy(VariantRep &dst, const VariantRep &src);
// Releases what the payload holds (deleting a RefCounted object at its last reference) and
// leaves the Variant nil.
void variant_clear(VariantRep &v);
// Sets an uninitialized Variant to nil.
inline void variant_init_nil(VariantRep &v) {
  v.type = QGD_TYPE_NIL;
  v.reserved = 0;
  v.u.o = ObjectRep{nullptr, 0};
}

}  // namespace qjhost::detail
