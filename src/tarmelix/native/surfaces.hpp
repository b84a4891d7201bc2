#pragma once

// Each surface file of the companion module adds its functions to the module here.

#include <nanobind/nanobind.h>

namespace tarmelix::native {

void define_array(nanobind::module_& m);
void define_backtest(nanobind::module_& m);
void define_gym(nanobind::module_& m);
void define_text(nanobind::module_& m);

}  // namespace tarmelix::native
