#pragma once

// Element-wise transforms of float series and the weighted portfolio return.

#include <expected>
#include <span>
#include <vector>

#include "tarmelix/core/argument_error.hpp"

namespace tarmelix::core {

// Logistic function 1 / (exp(-x) + 1).
double sigmoid(double x);

// Replaces every value by its softmax weight, shifted by the largest non-NaN value so large
// inputs do not overflow. A NaN or +inf anywhere makes every weight NaN.
void softmax(std::span<double> values);

// Min-max normalisation to [0, 1] ignoring NaN for the bounds; a constant series maps to 0.5.
std::vector<double> normalize(std::span<const double> data);
// The same written into `out`, which has the length of `data`.
void normalize_into(std::span<const double> data, std::span<double> out);

// Sum of weights[i] * asset_returns[i]; the lengths must agree.
std::expected<double, ArgumentError> portfolio_return(std::span<const double> weights,
                                                      std::span<const double> asset_returns);

}  // namespace tarmelix::core
