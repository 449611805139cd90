// Hashing, key comparison and operators.
#pragma once

#include <cstdint>

#include "qjhost/host.h"

namespace qjhost::detail {

// The engine's hash_compare: the same type and the same content (floats: equal, or both NaN).
bool hash_compare(const Value &a, const Value &b);
// Dictionary keys and Array.has/find: hash_compare, and a String matches a StringName of the
// same text.
bool keys_match(const Value &a, const Value &b);
// A hash consistent with keys_match (a String and a StringName of one text hash alike).
std::uint32_t value_hash(const Value &v);

bool booleanize(const Value &v);
// Variant::evaluate: returns false (invalid operands) when the operator is not defined for the
// two types; the result is then nil.
bool evaluate(qgd_variant_operator op, const Value &a, const Value &b, Value &result);

}  // namespace qjhost::detail
