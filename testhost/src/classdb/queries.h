// ClassDB's answers as scripts get them (the ClassDB singleton and the harness share these).
// Any thread.
#pragma once

#include <optional>
#include <vector>

#include "qjhost/host.h"
#include "variant/names.h"

namespace qjhost::detail::classdb {

// Method dictionaries {name, args, default_args, flags, id, return}: the class's declared
// virtuals, then its bound methods in binding order, then its ancestors unless no_inheritance.
Value method_list(Name cls, bool no_inheritance);
Value property_list(Name cls, bool no_inheritance);  // {name, class_name, type, hint, hint_string, usage}
Value signal_list(Name cls, bool no_inheritance);    // method-style dictionaries
std::vector<Name> enum_constants(Name cls, Name enum_name, bool no_inheritance);
std::vector<Name> constant_list(Name cls, bool no_inheritance);    // every integer constant, in order
std::vector<Name> enum_list(Name cls, bool no_inheritance);        // enum names, first appearance first
Name constant_enum(Name cls, Name constant, bool no_inheritance);  // empty when none
std::optional<std::int64_t> integer_constant(Name cls, Name constant);
bool is_enum_bitfield(Name cls, Name enum_name, bool no_inheritance);
bool class_has_method(Name cls, Name method, bool no_inheritance);
bool class_has_signal(Name cls, Name signal, bool no_inheritance);

}  // namespace qjhost::detail::classdb
