// Hands the library's enums to the binding layer, which converts them at the engine boundary
// (with "invalid X variant" errors for integers that are not values) and builds their hints.
#pragma once

#include "enums/values.h"
#include "gdx/enum.h"

template <>
struct gdx::EnumTraits<qj::JobStatus> : qj::EnumInfo<qj::JobStatus> {};
template <>
struct gdx::EnumTraits<qj::JobProcess> : qj::EnumInfo<qj::JobProcess> {};
template <>
struct gdx::EnumTraits<qj::JobKind> : qj::EnumInfo<qj::JobKind> {};
template <>
struct gdx::EnumTraits<qj::JobFallback> : qj::EnumInfo<qj::JobFallback> {};
template <>
struct gdx::EnumTraits<qj::JobFailure> : qj::EnumInfo<qj::JobFailure> {};
template <>
struct gdx::EnumTraits<qj::JobPriority> : qj::EnumInfo<qj::JobPriority> {};
template <>
struct gdx::EnumTraits<qj::JobDriverKind> : qj::EnumInfo<qj::JobDriverKind> {};
template <>
struct gdx::EnumTraits<qj::JobTraceKind> : qj::EnumInfo<qj::JobTraceKind> {};
