#pragma once

// Population shape statistics (moments about the mean, divided by n).

#include <expected>
#include <span>

#include "tarmelix/core/errors.hpp"

namespace tarmelix::core::stats {

// m3 / m2^1.5; needs three values. NaN when every value equals the mean (0 / 0).
std::expected<double, MathError> skewness(std::span<const double> data);

// m4 / m2^2 - 3; needs four values. NaN when every value equals the mean.
std::expected<double, MathError> excess_kurtosis(std::span<const double> data);

// Both at once from one pass over the deviations, with the same results as the two functions.
struct Shape {
    double skewness;
    double excess_kurtosis;
};
std::expected<Shape, MathError> shape(std::span<const double> data);
// The same with the mean (sum / n, summed in order) already known.
std::expected<Shape, MathError> shape(std::span<const double> data, double mean);

}  // namespace tarmelix::core::stats
