#include "tarmelix/core/transforms.hpp"

#include <cmath>
#include <limits>
#include <string>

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

std::vector<double> normalize(std::span<const double> data) {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    for (double x : data) {
        if (x < lo) lo = x;  // comparisons with NaN are false: NaN never becomes a bound
        if (x > hi) hi = x;
    }
    std::vector<double> result(data.size());
    const double range = hi - lo;
    if (std::abs(range) < 1e-15) {
        result.assign(data.size(), 0.5);
        return result;
    }
    for (std::size_t i = 0; i < data.size(); ++i) result[i] = (data[i] - lo) / range;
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
