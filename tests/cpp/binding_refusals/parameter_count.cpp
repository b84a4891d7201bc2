// Must not compile: a function that declares two parameters for a call of one argument. (Were
// it built, its call would read the second parameter's slot past the end of the arguments.)
#include <array>
#include <vector>

#include "tarmelix/py/binding/binding.hpp"

namespace tarmelix::py::binding {
namespace {

struct OneArgumentTwoParameters {
    static constexpr const char* name = "mismatched";
    static constexpr const char* doc = "";
    static constexpr std::array params = {Param{"prices"}, Param{"window"}};
    static double call(std::vector<double> prices) { return prices.empty() ? 0.0 : prices[0]; }
};

}  // namespace

PyObject* (*const refused_entry)(PyObject*, PyObject* const*, Py_ssize_t,
                                 PyObject*) = function_entry<OneArgumentTwoParameters>;

}  // namespace tarmelix::py::binding
