// tarmelix._native: the companion package's compiled module. It calls the same core libraries
// as tarmelix_ml, so both surfaces give the same bits; the Python package shapes its inputs.

#include <nanobind/nanobind.h>

#include "tarmelix/native/surfaces.hpp"

NB_MODULE(_native, m) {
    m.doc() = "Compiled kernels of the tarmelix companion package.";
    tarmelix::native::define_array(m);
    tarmelix::native::define_backtest(m);
    tarmelix::native::define_gym(m);
    tarmelix::native::define_text(m);
}
