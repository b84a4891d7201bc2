#pragma once

// Converts parsed argument slots to the C++ parameter types of a body and calls it. Arguments
// are converted in parameter order and the first failure stops the conversion; an omitted
// argument takes its parameter's default.

#include <Python.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "tarmelix/py/binding/borrow.hpp"
#include "tarmelix/py/binding/convert_in.hpp"
#include "tarmelix/py/binding/convert_out.hpp"
#include "tarmelix/py/binding/errors.hpp"
#include "tarmelix/py/binding/parse.hpp"

namespace tarmelix::py::binding {

// A method returning Self hands the receiver back ("Returns self for chaining.").
struct Self {};

// The parameter types a declared default can be given for, each from one kind of default.
template <class T>
inline constexpr bool kCanHaveDefault =
    std::is_same_v<T, std::string> || std::is_same_v<T, double> ||
    std::is_same_v<T, std::uint64_t> || std::is_same_v<T, bool>;

template <class T>
consteval bool default_fits(const DefaultValue& value) {
    if (std::holds_alternative<NoDefault>(value)) return true;
    if constexpr (std::is_same_v<T, std::string>) {
        return std::holds_alternative<const char*>(value);
    } else if constexpr (kCanHaveDefault<T>) {
        return std::holds_alternative<T>(value);
    } else {
        return false;
    }
}

// A declaration's parameters against the arity and types of its body: one declared parameter
// per argument, and each default of its argument's type. Checked when the declaration is
// built, so a mismatch does not compile (it would read past the parameters, or fail the first
// call that omits the argument).
template <const auto& Params, class... Args, std::size_t... I>
consteval bool defaults_fit(std::index_sequence<I...>) {
    return (default_fits<std::remove_cvref_t<Args>>(Params[I].default_value) && ...);
}

template <const auto& Params, class... Args>
consteval void check_declaration() {
    static_assert(Params.size() == sizeof...(Args),
                  "a callable declares as many parameters as its call takes arguments");
    if constexpr (Params.size() == sizeof...(Args))
        static_assert(defaults_fit<Params, Args...>(std::index_sequence_for<Args...>{}),
                      "a parameter's default has the type of its argument");
}

template <class T>
T default_as(const DefaultValue& value) {
    if constexpr (std::is_same_v<T, std::string>)
        return std::string(std::get<const char*>(value));
    else
        return std::get<T>(value);
}

template <class T>
bool convert_slot(PyObject* slot, const Param& param, std::optional<T>& out) {
    // Only an argument with a default can be omitted (the parser refuses a call without a
    // required one), and check_declaration admits defaults only for these types.
    if constexpr (kCanHaveDefault<T>) {
        if (slot == nullptr) {
            out.emplace(default_as<T>(param.default_value));
            return true;
        }
    }
    T value{};
    if (!convert(slot, value)) {
        prefix_argument_error(param.name);
        return false;
    }
    out.emplace(std::move(value));
    return true;
}

template <class R>
PyObject* result_to_python(R&& result, PyObject* receiver) {
    using Plain = std::remove_cvref_t<R>;
    if constexpr (std::is_same_v<Plain, Self>) {
        return Py_NewRef(receiver);
    } else {
        return to_python(std::forward<R>(result));
    }
}

// Calls `body(leading..., converted...)` and converts its result. `leading` carries the
// receiver's core object for methods.
template <const auto& Params, class... Args, std::size_t... I, class Body, class... Leading>
PyObject* convert_and_call(Body body, [[maybe_unused]] PyObject* const* slots, PyObject* receiver,
                           std::index_sequence<I...>, Leading&&... leading) {
    check_declaration<Params, Args...>();
    std::tuple<std::optional<std::remove_cvref_t<Args>>...> values;
    const bool converted = (convert_slot(slots[I], Params[I], std::get<I>(values)) && ...);
    if (!converted) return nullptr;
    using R = decltype(body(std::forward<Leading>(leading)..., std::move(*std::get<I>(values))...));
    if constexpr (std::is_void_v<R>) {
        body(std::forward<Leading>(leading)..., std::move(*std::get<I>(values))...);
        Py_RETURN_NONE;
    } else {
        return result_to_python(
            body(std::forward<Leading>(leading)..., std::move(*std::get<I>(values))...), receiver);
    }
}

// Parses a fast call into one slot per parameter of `params` (NULL where omitted), then
// returns `body(slots)`; NULL with TypeError set when the call does not fit the signature.
template <std::size_t ParamCount, class Body>
PyObject* with_parsed_arguments(const Signature& signature, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames, Body&& body) {
    std::array<PyObject*, std::max<std::size_t>(ParamCount, 1)> slots{};
    if (!parse_fastcall(signature, args, nargs, kwnames, slots.data())) return nullptr;
    return body(slots.data());
}

// Splits a function type into its leading receiver (for methods) and converted parameters.
template <class F>
struct Callable;
template <class R, class... A>
struct Callable<R (*)(A...)> {
    template <const auto& Params, class Body>
    static PyObject* call(Body body, PyObject* const* slots) {
        return convert_and_call<Params, A...>(body, slots, nullptr,
                                              std::index_sequence_for<A...>{});
    }
};

template <class F>
struct MethodCallable;
template <class R, class Receiver, class... A>
struct MethodCallable<R (*)(Receiver, A...)> {
    static_assert(std::is_reference_v<Receiver>, "a method takes its receiver by reference");
    using Core = std::remove_cvref_t<Receiver>;
    // A method that takes its receiver as const only reads it, so such calls may overlap; any
    // other method changes the object and needs it alone.
    static constexpr Borrow borrow =
        std::is_const_v<std::remove_reference_t<Receiver>> ? Borrow::Shared : Borrow::Exclusive;
    template <const auto& Params, class Body>
    static PyObject* call(Body body, Core& core, PyObject* receiver, PyObject* const* slots) {
        return convert_and_call<Params, A...>(body, slots, receiver,
                                              std::index_sequence_for<A...>{}, core);
    }
};

}  // namespace tarmelix::py::binding
