// What a C++ function or member function looks like to the registration code.
#pragma once

#include <cstddef>
#include <tuple>
#include <type_traits>

namespace gdx::detail {

// Splits a function or member-pointer type into return type, decayed argument tuple, arity, class
// and const/static flags, all at compile time. The thunks use these to size argument storage and
// decide whether to bind an instance. The primary stays undefined, so an unlisted form, such as a
// ref-qualified member, fails to compile.
template <class F>
struct MethodTraits;

// Args is decayed so each argument can sit in a std::optional: const int & is stored as int. Ret
// keeps its reference, so callers decay it.
template <class R, class... A>
struct FunctionShape {
  using Ret = R;
  using Args = std::tuple<std::decay_t<A>...>;
  static constexpr std::size_t arity = sizeof...(A);
};

template <class R, class C, class... A>
struct MethodTraits<R (C::*)(A...)> : FunctionShape<R, A...> {
  using Class = C;
  static constexpr bool is_const = false;
  static constexpr bool is_static = false;
};
template <class R, class C, class... A>
struct MethodTraits<R (C::*)(A...) const> : MethodTraits<R (C::*)(A...)> {
  static constexpr bool is_const = true;
};
// Since C++17 noexcept is part of the type; without this forwarding such members would match
// nothing.
template <class R, class C, class... A>
struct MethodTraits<R (C::*)(A...) noexcept> : MethodTraits<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct MethodTraits<R (C::*)(A...) const noexcept> : MethodTraits<R (C::*)(A...) const> {};

// Class is void here, so test is_static before casting to it.
template <class R, class... A>
struct MethodTraits<R (*)(A...)> : FunctionShape<R, A...> {
  using Class = void;
  static constexpr bool is_const = false;
  static constexpr bool is_static = true;
};
template <class R, class... A>
struct MethodTraits<R (*)(A...) noexcept> : MethodTraits<R (*)(A...)> {};

// Signatures of script-overridable virtuals: R(A...) or R(A...) const.
template <class S>
struct SignatureTraits;
template <class R, class... A>
struct SignatureTraits<R(A...)> : FunctionShape<R, A...> {
  static constexpr bool is_const = false;
};
// A trailing const makes a distinct function type, which needs its own match.
template <class R, class... A>
struct SignatureTraits<R(A...) const> : FunctionShape<R, A...> {
  static constexpr bool is_const = true;
};

}  // namespace gdx::detail
