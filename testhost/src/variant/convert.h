// Type names and the engine's conversion rules between Variant types.
#pragma once

#include <string>

#include "callable/callable.h"
#include "qjhost/host.h"
#include "variant/array_store.h"
#include "variant/dictionary_store.h"
#include "variant/names.h"
#include "variant/strings.h"

namespace qjhost::detail {

const char *type_name(Type type);  // "Nil", "bool", "int", ..., "PackedByteArray"
// The types the host implements (the rest exist only as type ids).
bool type_supported(Type type);

// What bound methods accept (Variant::can_convert_strict).
bool can_convert_strict(Type from, Type to);
// The looser rule of the Variant constructors (Variant::can_convert).
bool can_convert(Type from, Type to);

// The value converted to a type as the engine's Variant constructors do; the type's default
// value when it cannot be.
Value convert(const Value &value, Type to);
// A Value of the type with its default value (nil for unsupported types).
Value default_value(Type type);

// Readers with the engine's conversions; neutral values when the type does not convert.
bool to_bool(const Value &v);
std::int64_t to_int(const Value &v);
double to_float(const Value &v);
Str to_str(const Value &v);  // String or StringName text; str() of other values
Name to_name(const Value &v);
CallableVal to_callable(const Value &v);
SignalVal to_signal(const Value &v);
ArrayRef to_array(const Value &v);  // a new empty array unless v is an Array (packed arrays convert)
DictRef to_dictionary(const Value &v);

// Builders.
Value make_value(Str s);
Value make_value(Name n);
Value make_value(CallableVal c);
Value make_value(SignalVal s);
Value make_value(ArrayRef a);
Value make_value(DictRef d);

}  // namespace qjhost::detail
