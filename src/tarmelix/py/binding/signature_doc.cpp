/*
 * Renders the first docstring line that CPython parses as a text signature. Each optional
 * parameter's default is written the way Python's repr would write it, and the separator and the
 * body follow.
 */
#include "tarmelix/py/binding/signature_doc.hpp"

#include <cmath>
#include <variant>

#include "tarmelix/common/number_text.hpp"

namespace tarmelix::py::binding {
namespace {

// repr() of a float default: the shortest round-trip digits, with ".0" on integral values.
std::string float_repr(double value) {
    std::string text = common::shortest_text(value);
    // The suffix goes only on finite text without a dot: 252 becomes 252.0, 0.5 stays as it is,
    // and infinities or NaN keep the spelling shortest_text gives them.
    if (std::isfinite(value) && text.find('.') == std::string::npos) text += ".0";
    return text;
}

std::string default_repr(const DefaultValue& value) {
    struct Repr {
        std::string operator()(NoDefault) const { return {}; }
        std::string operator()(double v) const { return float_repr(v); }
        std::string operator()(std::uint64_t v) const { return std::to_string(v); }
        std::string operator()(bool v) const { return v ? "True" : "False"; }
        std::string operator()(const char* v) const {
            std::string text(1, '\'');
            text.append(v).push_back('\'');
            return text;
        }
    };
    return std::visit(Repr{}, value);
}

}  // namespace

std::string signature_doc(std::string_view name, CallKind kind, std::span<const Param> params,
                          std::string_view body) {
    std::string doc(name);
    doc += '(';
    const char* separator = "";
    if (kind == CallKind::Method) {
        doc += "$self";
        separator = ", ";
    }
    for (const Param& param : params) {
        doc += separator;
        doc += param.name;
        if (!param.required()) {
            doc += '=';
            doc += default_repr(param.default_value);
        }
        separator = ", ";
    }
    // For py_volatility, a Plain call with prices and annual_factor=252.0 yields
    // py_volatility(prices, annual_factor=252.0), then the separator lines, then the body.
    doc += ")\n--\n\n";
    doc += body;
    return doc;
}

}  // namespace tarmelix::py::binding
