#pragma once

// Quantile with linear interpolation between the two neighbouring order statistics.

#include <expected>
#include <span>

#include "tarmelix/core/errors.hpp"

namespace tarmelix::core {

struct Quantile {
    // The q-quantile (q in [0, 1]) of `data`: position q * (n - 1) of the ascending order,
    // interpolated linearly between its neighbours. NaN values order after every number
    // (even +inf), so a quantile that reaches into them is NaN.
    static std::expected<double, MathError> compute(std::span<const double> data, double q);
};

}  // namespace tarmelix::core
