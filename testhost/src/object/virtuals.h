// Engine-declared virtual methods (Node._process, _ready, ...) on an object: the attached
// script first (its result stops the call), otherwise the extension's implementation, looked
// up once per object and name through get_virtual_call_data_func / get_virtual_func and called
// with pointer-call arguments. The host passes text_hash(name) as the hash and gives it no
// other meaning.
#pragma once

#include <cstdint>

#include "qjhost/host.h"
#include "variant/names.h"

namespace qjhost::detail {

class Object;

// Returns true when the script or the extension implemented it. script_args are the same
// arguments as Values; ret (may be null for void) receives the extension's pointer-call return.
bool call_engine_virtual(Object *object, Name name, const Value *const *script_args,
                         const qgd_const_type_ptr *ptr_args, std::int64_t argc, qgd_type_ptr ret);
bool engine_virtual_overridden(Object *object, Name name);

}  // namespace qjhost::detail
