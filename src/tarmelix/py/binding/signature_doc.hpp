#pragma once

// The docstrings of callables. CPython reads a callable's text signature (and so
// inspect.signature and help()) from a first line "name(params)" followed by "--" and a blank
// line, so that line is rendered from the declaration's name and parameter list instead of
// being written by hand beside them.

#include <span>
#include <string>
#include <string_view>

#include "tarmelix/py/binding/parse.hpp"

namespace tarmelix::py::binding {

// A method's signature line starts with "$self"; a function's, a static method's and a
// constructor's do not.
enum class CallKind { Plain, Method };

// "{name}({$self, }{param}, {param}={default}, ...)\n--\n\n{body}". Defaults are written as
// Python's repr writes them (252.0, 20, True, 'sma') for the defaults a declaration can hold
// sensibly: floats below 1e16 (repr switches to exponents there) and texts without quotes.
std::string signature_doc(std::string_view name, CallKind kind, std::span<const Param> params,
                          std::string_view body);

}  // namespace tarmelix::py::binding
