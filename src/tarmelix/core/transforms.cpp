// FIXED TEXTS: the messages, representations and log events written here are compared byte for
// byte by callers and tests; do not reword them.

#include "tarmelix/core/transforms.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "tarmelix/core/numeric.hpp"

namespace tarmelix::core {

double sigmoid(double x) { return 1.0 / (std::exp(-x) + 1.0); }

void softmax(std::span<double> values) {
    if (values.empty()) return;
    double largest = -std::numeric_limits<double>::infinity();
    for (double v : values)
        if (v > largest) largest = v;  // false for NaN, so NaN is skipped
    double sum = 0.0;
    for (double& v : values) {
        v = std::exp(v - largest);
        sum += v;
    }
    for (double& v : values) v /= sum;
}

void normalize_into(std::span<const double> data, std::span<double> out) {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    for (double x : data) {
        if (x < lo) lo = x;  // comparisons with NaN are false: NaN never becomes a bound
        if (x > hi) hi = x;
    }
    const double range = hi - lo;
    if (counts_as_zero(range)) {
        std::fill(out.begin(), out.end(), 0.5);
        return;
    }
    for (std::size_t i = 0; i < data.size(); ++i) out[i] = (data[i] - lo) / range;
}

std::vector<double> normalize(std::span<const double> data) {
    std::vector<double> result(data.size());
    normalize_into(data, result);
    return result;
}

std::expected<double, ArgumentError> portfolio_return(std::span<const double> weights,
                                                      std::span<const double> asset_returns) {
    if (weights.size() != asset_returns.size()) {
        return std::unexpected(ArgumentError::refused(
            "weights length (" + std::to_string(weights.size()) + ") != asset_returns length (" +
            std::to_string(asset_returns.size()) + ")"));
    }
    // Starting from -0.0 keeps the sum of no terms (and of only -0.0 terms) negative zero.
    double sum = -0.0;
    for (std::size_t i = 0; i < weights.size(); ++i) sum += weights[i] * asset_returns[i];
    return sum;
}

}  // namespace tarmelix::core
