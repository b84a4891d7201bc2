// Must not compile: a window (a count) whose declared default is a float. (Were it built, the
// first call that omits the window would fail instead.)
#include <array>
#include <cstdint>
#include <vector>

#include "tarmelix/py/binding/binding.hpp"

namespace tarmelix::py::binding {
namespace {

struct CountWithAFloatDefault {
    static constexpr const char* name = "mismatched";
    static constexpr const char* doc = "";
    static constexpr std::array params = {Param{"prices"}, Param{"window", 20.0}};
    static double call(std::vector<double> prices, std::uint64_t window) {
        return static_cast<double>(prices.size() + window);
    }
};

}  // namespace

PyObject* (*const refused_entry)(PyObject*, PyObject* const*, Py_ssize_t,
                                 PyObject*) = function_entry<CountWithAFloatDefault>;

}  // namespace tarmelix::py::binding
