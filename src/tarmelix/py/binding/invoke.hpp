#pragma once

// Converts parsed argument slots to the C++ parameter types of a body and calls it. Arguments
// are converted in parameter order and the first failure stops the conversion; an omitted
// argument takes its parameter's default.

#include <Python.h>

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <utility>

#include "tarmelix/py/binding/borrow.hpp"
#include "tarmelix/py/binding/convert_in.hpp"
#include "tarmelix/py/binding/convert_out.hpp"
#include "tarmelix/py/binding/errors.hpp"
#include "tarmelix/py/binding/parse.hpp"

namespace tarmelix::py::binding {

// A method returning Self hands the receiver back ("Returns self for chaining.").
struct Self {};

template <class T>
T default_as(const DefaultValue& value) {
    if constexpr (std::is_same_v<T, std::string>) {
        return std::string(std::get<const char*>(value));
    } else if constexpr (std::is_same_v<T, double> || std::is_same_v<T, std::uint64_t> ||
                         std::is_same_v<T, bool>) {
        return std::get<T>(value);
    } else {
        throw std::logic_error("a parameter of this kind cannot have a default");
    }
}

template <class T>
bool convert_slot(PyObject* slot, const Param& param, std::optional<T>& out) {
    if (slot == nullptr) {
        out.emplace(default_as<T>(param.default_value));
        return true;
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
template <class... Args, std::size_t... I, class Body, class... Leading>
PyObject* convert_and_call(Body body, [[maybe_unused]] PyObject* const* slots,
                           [[maybe_unused]] std::span<const Param> params, PyObject* receiver,
                           std::index_sequence<I...>, Leading&&... leading) {
    std::tuple<std::optional<std::remove_cvref_t<Args>>...> values;
    const bool converted = (convert_slot(slots[I], params[I], std::get<I>(values)) && ...);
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
    template <class Body>
    static PyObject* call(Body body, PyObject* const* slots, std::span<const Param> params) {
        return convert_and_call<A...>(body, slots, params, nullptr,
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
    template <class Body>
    static PyObject* call(Body body, Core& core, PyObject* receiver, PyObject* const* slots,
                          std::span<const Param> params) {
        return convert_and_call<A...>(body, slots, params, receiver,
                                      std::index_sequence_for<A...>{}, core);
    }
};

}  // namespace tarmelix::py::binding
