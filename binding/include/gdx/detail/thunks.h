// The functions the engine calls for a registered method: the Variant call (argument count,
// defaults, strict conversion, enum and non-null checks, bind) and the pointer call. Both catch
// every failure: nothing thrown crosses into the engine. Called by the engine on any thread.
#pragma once

#include <array>
#include <exception>
#include <optional>
#include <tuple>
#include <utility>

#include "gdx/convert.h"
#include "gdx/detail/method_traits.h"
#include "gdx/instance.h"

namespace gdx::detail {

// Reports a refused argument (printing the errors scripts would not see otherwise) and fills
// r_error when given.
void report_argument(const MethodDef &def, std::size_t index, const ConvertError &error,
                     qgd_call_error *r_error);
void report_failure(std::string_view label, const char *what);
void report_null_instance(std::string_view label);

template <class T>
bool is_null_object(const T &value) {
  if constexpr (requires { value.is_null(); }) {
    return value.is_null();
  } else {
    return false;
  }
}

// Checks the per-argument non-null option (NotNull<> types check themselves).
template <class T>
bool check_not_null(const MethodDef &def, std::size_t index, const T &value, qgd_call_error *r_error) {
  if ((def.not_null >> index & 1u) == 0 || !is_null_object(value)) return true;
  ConvertError error;
  error.kind = ConvertError::Kind::null;
  error.expected = QGD_TYPE_OBJECT;
  report_argument(def, index, error, r_error);
  return false;
}

// The C++ object a member call runs on, bound as the method asks. Empty when refused.
struct BoundSelf {
  BindGuard guard;
  Extension *object = nullptr;
};

inline bool bind_self(const MethodDef &def, qgd_class_instance_ptr instance, BoundSelf &out) {
  auto *cell = static_cast<InstanceCell *>(instance);
  if (cell == nullptr) {
    report_null_instance(def.label);
    return false;
  }
  if (def.bind != BindMode::none) {
    out.guard = BindGuard::acquire(cell, def.bind, def.label);
    if (!out.guard.held()) return false;
  }
  out.object = cell->object;
  if (out.object == nullptr) {
    report_null_instance(def.label);
    return false;
  }
  return true;
}

template <auto M, class Tuple, std::size_t... I>
decltype(auto) invoke_with(Extension *object, Tuple &values, std::index_sequence<I...>) {
  using Traits = MethodTraits<decltype(M)>;
  if constexpr (Traits::is_static) {
    return M(*std::get<I>(values)...);
  } else {
    using C = typename Traits::Class;
    return (static_cast<C *>(object)->*M)(*std::get<I>(values)...);
  }
}

// Pointer-call arguments converted to the parameters of a method with these traits, in order; a
// refused one is left empty, with the reason in its errors entry.
template <class Traits>
auto from_ptr_args(const qgd_const_type_ptr *args, std::array<ConvertError, Traits::arity> &errors) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return std::tuple<std::optional<std::tuple_element_t<I, typename Traits::Args>>...>{
        Convert<std::tuple_element_t<I, typename Traits::Args>>::from_ptr(args[I], errors[I])...};
  }
  (std::make_index_sequence<Traits::arity>{});
}

// The Variant-call thunk of method M.
template <auto M>
void call_thunk(void *userdata, qgd_class_instance_ptr instance, const qgd_const_variant_ptr *args,
                qgd_int count, qgd_variant_ptr r_return, qgd_call_error *r_error) {
  using Traits = MethodTraits<decltype(M)>;
  using R = typename Traits::Ret;
  constexpr std::size_t N = Traits::arity;
  const MethodDef &def = *static_cast<const MethodDef *>(userdata);
  *r_error = qgd_call_error{QGD_CALL_OK, 0, 0};
  try {
    const std::size_t given = static_cast<std::size_t>(count);
    const std::size_t defaults = def.default_values.size();
    if (given > N) {
      *r_error = qgd_call_error{QGD_CALL_ERROR_TOO_MANY_ARGUMENTS, 0, static_cast<std::int32_t>(N)};
      return;
    }
    if (given + defaults < N) {
      *r_error = qgd_call_error{QGD_CALL_ERROR_TOO_FEW_ARGUMENTS, 0, static_cast<std::int32_t>(N)};
      return;
    }
    // Converted arguments outlive the bind: they are released after it (declared first).
    auto values = [&]<std::size_t... I>(std::index_sequence<I...>) {
      return std::tuple<std::optional<std::tuple_element_t<I, typename Traits::Args>>...>{};
    }
    (std::make_index_sequence<N>{});
    bool ok = true;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (([&] {
         if (!ok) return;
         using A = std::tuple_element_t<I, typename Traits::Args>;
         const Variant &source =
             I < given ? Variant::from_raw(args[I]) : def.default_values[I - (N - defaults)];
         ConvertError error;
         std::get<I>(values) = Convert<A>::from_variant(source, error);
         if (!std::get<I>(values)) {
           report_argument(def, I, error, r_error);
           ok = false;
           return;
         }
         ok = check_not_null(def, I, *std::get<I>(values), r_error);
       }()),
       ...);
    }
    (std::make_index_sequence<N>{});
    if (!ok) return;

    Variant result;
    {
      BoundSelf self;
      if constexpr (!Traits::is_static) {
        if (!bind_self(def, instance, self)) return;
      }
      if constexpr (std::is_void_v<R>) {
        invoke_with<M>(self.object, values, std::make_index_sequence<N>{});
      } else {
        result = Convert<std::decay_t<R>>::to_variant(
            invoke_with<M>(self.object, values, std::make_index_sequence<N>{}));
      }
    }
    if constexpr (!std::is_void_v<R>) result.assign_to(r_return);
  } catch (const std::exception &e) {
    report_failure(def.label, e.what());
  } catch (...) {
    report_failure(def.label, nullptr);
  }
}

// The pointer-call thunk of method M: the engine has converted the arguments already; enum
// values and non-null objects are still checked.
template <auto M>
void ptrcall_thunk(void *userdata, qgd_class_instance_ptr instance, const qgd_const_type_ptr *args,
                   qgd_type_ptr r_return) {
  using Traits = MethodTraits<decltype(M)>;
  using R = typename Traits::Ret;
  constexpr std::size_t N = Traits::arity;
  const MethodDef &def = *static_cast<const MethodDef *>(userdata);
  try {
    std::array<ConvertError, N> errors{};
    auto values = from_ptr_args<Traits>(args, errors);
    bool ok = true;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (([&] {
         if (!ok) return;
         if (errors[I].kind != ConvertError::Kind::none) {
           report_argument(def, I, errors[I], nullptr);
           ok = false;
           return;
         }
         ok = check_not_null(def, I, *std::get<I>(values), nullptr);
       }()),
       ...);
    }
    (std::make_index_sequence<N>{});
    if (!ok) return;

    if constexpr (std::is_void_v<R>) {
      BoundSelf self;
      if constexpr (!Traits::is_static) {
        if (!bind_self(def, instance, self)) return;
      }
      invoke_with<M>(self.object, values, std::make_index_sequence<N>{});
    } else {
      std::optional<std::decay_t<R>> result;
      {
        BoundSelf self;
        if constexpr (!Traits::is_static) {
          if (!bind_self(def, instance, self)) return;
        }
        result.emplace(invoke_with<M>(self.object, values, std::make_index_sequence<N>{}));
      }
      Convert<std::decay_t<R>>::to_ptr(*result, r_return);
    }
  } catch (const std::exception &e) {
    report_failure(def.label, e.what());
  } catch (...) {
    report_failure(def.label, nullptr);
  }
}

// An engine virtual implemented by member M, called with pointer-call arguments.
template <auto M>
void engine_virtual_call(const EngineVirtualDef &def, InstanceCell &cell, const qgd_const_type_ptr *args,
                         qgd_type_ptr r_return) {
  using Traits = MethodTraits<decltype(M)>;
  using R = typename Traits::Ret;
  using C = typename Traits::Class;
  constexpr std::size_t N = Traits::arity;
  try {
    std::array<ConvertError, N> errors{};
    auto values = from_ptr_args<Traits>(args, errors);
    std::optional<std::conditional_t<std::is_void_v<R>, int, std::decay_t<R>>> result;
    {
      BindGuard guard;
      if (def.bind != BindMode::none) {
        guard = BindGuard::acquire(&cell, def.bind, def.label);
        if (!guard.held()) return;
      }
      if (cell.object == nullptr) return;
      auto *self = static_cast<C *>(cell.object);
      auto run = [&]<std::size_t... I>(std::index_sequence<I...>)->decltype(auto) {
        return (self->*M)(*std::get<I>(values)...);
      };
      if constexpr (std::is_void_v<R>) {
        run(std::make_index_sequence<N>{});
      } else {
        result.emplace(run(std::make_index_sequence<N>{}));
      }
    }
    if constexpr (!std::is_void_v<R>) {
      if (r_return != nullptr) Convert<std::decay_t<R>>::to_ptr(*result, r_return);
    }
  } catch (const std::exception &e) {
    report_failure(def.label, e.what());
  } catch (...) {
    report_failure(def.label, nullptr);
  }
}

// The engine's get_virtual_func path: a plain function per member, finding its record through
// a slot set at definition.
template <auto M>
struct EngineVirtualSlot {
  static inline const EngineVirtualDef *def = nullptr;
  static void call(qgd_class_instance_ptr instance, const qgd_const_type_ptr *args, qgd_type_ptr r_return) {
    if (instance == nullptr || def == nullptr) return;
    engine_virtual_call<M>(*def, *static_cast<InstanceCell *>(instance), args, r_return);
  }
};

// Notification handler M: void(int32_t what) or void(int32_t what, bool reversed).
template <auto M>
void notification_call(Extension &instance, std::int32_t what, bool reversed) {
  using Traits = MethodTraits<decltype(M)>;
  using C = typename Traits::Class;
  auto &self = static_cast<C &>(instance);
  if constexpr (Traits::arity == 2) {
    (self.*M)(what, reversed);
  } else {
    (self.*M)(what);
  }
}

}  // namespace gdx::detail
