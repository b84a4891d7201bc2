// FIXED TEXTS: the messages, representations and log events written here are compared byte for
// byte by callers and tests; do not reword them.

#include "tarmelix/py/binding/parse.hpp"

#include <cstring>
#include <vector>

namespace tarmelix::py::binding {
namespace {

// Counts the parameters that have no default. It is used only to pick and fill the "from X to Y"
// wording in too_many_positional.
std::size_t required_count(std::span<const Param> params) {
    std::size_t count = 0;
    for (const Param& param : params) count += param.required() ? 1 : 0;
    return count;
}

// Example: parameters (prices, window=14) with 3 arguments given give required 1 and total 2. The
// message is then "py_sma() takes from 1 to 2 positional arguments but 3 were given".
void too_many_positional(const Signature& signature, Py_ssize_t given) {
    const std::size_t total = signature.params.size();
    const std::size_t required = required_count(signature.params);
    const char* verb = given == 1 ? "was" : "were";
    if (required == total) {
        PyErr_Format(PyExc_TypeError, "%s takes %zu positional arguments but %zd %s given",
                     signature.display.c_str(), total, given, verb);
    } else {
        PyErr_Format(PyExc_TypeError,
                     "%s takes from %zu to %zu positional arguments but %zd %s given",
                     signature.display.c_str(), required, total, given, verb);
    }
}

// 'a'; 'a' and 'b'; 'a', 'b', and 'c'
std::string quoted_list(const std::vector<const char*>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            // The comma goes in only for three or more names, so two names read "'a' and 'b'" and
            // three read "'a', 'b', and 'c'".
            if (names.size() > 2) text += ",";
            text += i + 1 == names.size() ? " and " : " ";
        }
        text += "'";
        text += names[i];
        text += "'";
    }
    return text;
}

// This must run after every positional and keyword argument has been placed, so that only truly
// absent required parameters are listed. They are listed in declaration order.
bool report_missing(const Signature& signature, PyObject** slots) {
    std::vector<const char*> missing;
    for (std::size_t i = 0; i < signature.params.size(); ++i)
        if (slots[i] == nullptr && signature.params[i].required())
            missing.push_back(signature.params[i].name);
    if (missing.empty()) return true;
    PyErr_Format(PyExc_TypeError, "%s missing %zu required positional argument%s: %s",
                 signature.display.c_str(), missing.size(), missing.size() == 1 ? "" : "s",
                 quoted_list(missing).c_str());
    return false;
}

// Places one keyword argument; false with TypeError set when it does not fit.
bool place_keyword(const Signature& signature, PyObject* keyword, PyObject* value, Py_ssize_t nargs,
                   PyObject** slots) {
    Py_ssize_t size = 0;
    // A keyword that is not a str, or whose UTF-8 form fails, leaves name NULL with its error
    // cleared. The loop is then skipped, and the unexpected-keyword TypeError below is the one
    // raised.
    const char* name = PyUnicode_Check(keyword) ? PyUnicode_AsUTF8AndSize(keyword, &size) : nullptr;
    if (name == nullptr) PyErr_Clear();
    for (std::size_t i = 0; name != nullptr && i < signature.params.size(); ++i) {
        const char* param = signature.params[i].name;
        // Both length and bytes must match, so a prefix such as "win" never matches "window".
        if (std::strlen(param) != static_cast<std::size_t>(size) ||
            std::memcmp(param, name, static_cast<std::size_t>(size)) != 0)
            continue;
        // A keyword whose parameter index is below nargs names a slot already filled by a
        // positional argument.
        if (static_cast<Py_ssize_t>(i) < nargs) {
            PyErr_Format(PyExc_TypeError, "%s got multiple values for argument '%s'",
                         signature.display.c_str(), param);
            return false;
        }
        // The slot holds the caller's pointer; no reference is taken here.
        slots[i] = value;
        return true;
    }
    PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%S'",
                 signature.display.c_str(), keyword);
    return false;
}

bool place_positional(const Signature& signature, PyObject* const* args, Py_ssize_t nargs,
                      PyObject** slots) {
    // Every slot is cleared first, so omitted parameters read as NULL for report_missing and for
    // the default lookup in convert_slot.
    for (std::size_t i = 0; i < signature.params.size(); ++i) slots[i] = nullptr;
    if (static_cast<std::size_t>(nargs) > signature.params.size()) {
        too_many_positional(signature, nargs);
        return false;
    }
    for (Py_ssize_t i = 0; i < nargs; ++i) slots[i] = args[i];
    return true;
}

}  // namespace

bool parse_fastcall(const Signature& signature, PyObject* const* args, Py_ssize_t nargs,
                    PyObject* kwnames, PyObject** slots) {
    // PyVectorcall_NARGS drops the offset flag bit. The keyword values sit right after the
    // positionals in args, which is why they are read as args[nargs + k].
    nargs = PyVectorcall_NARGS(nargs);
    if (!place_positional(signature, args, nargs, slots)) return false;
    const Py_ssize_t keywords = kwnames != nullptr ? PyTuple_GET_SIZE(kwnames) : 0;
    for (Py_ssize_t k = 0; k < keywords; ++k)
        if (!place_keyword(signature, PyTuple_GET_ITEM(kwnames, k), args[nargs + k], nargs, slots))
            return false;
    return report_missing(signature, slots);
}

bool parse_tuple_and_dict(const Signature& signature, PyObject* args, PyObject* kwargs,
                          PyObject** slots) {
    const Py_ssize_t nargs = args != nullptr ? PyTuple_GET_SIZE(args) : 0;
    // The tuple's items are read as one contiguous array. When args is NULL, nargs is 0 and items
    // is never read.
    PyObject* const* items = args != nullptr ? &PyTuple_GET_ITEM(args, 0) : nullptr;
    if (!place_positional(signature, items, nargs, slots)) return false;
    if (kwargs != nullptr) {
        Py_ssize_t position = 0;
        PyObject *keyword = nullptr, *value = nullptr;
        // The dict is walked in insertion order, so the first keyword in that order that does not
        // fit is the one reported.
        while (PyDict_Next(kwargs, &position, &keyword, &value))
            if (!place_keyword(signature, keyword, value, nargs, slots)) return false;
    }
    return report_missing(signature, slots);
}

}  // namespace tarmelix::py::binding
