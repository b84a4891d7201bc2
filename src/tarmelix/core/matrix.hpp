#pragma once

// Dense row-major matrix of doubles, and its construction from a list of rows.

#include <cstddef>
#include <expected>
#include <span>
#include <vector>

#include "tarmelix/core/argument_error.hpp"

namespace tarmelix::core {

struct Matrix {
    std::size_t rows = 0;
    std::size_t cols = 0;
    std::vector<double> values;  // rows * cols, row after row

    double& at(std::size_t r, std::size_t c) { return values[r * cols + c]; }
    double at(std::size_t r, std::size_t c) const { return values[r * cols + c]; }
};

// Copies equally long rows into one matrix. Refuses no rows ("empty data"), an empty first row
// ("empty rows") and the first row whose length differs from row 0.
std::expected<Matrix, ArgumentError> matrix_from_rows(std::span<const std::vector<double>> rows);

}  // namespace tarmelix::core
