/*
 * Computes population skewness and excess kurtosis in two steps: it takes the mean, then makes one
 * pass that sums the second, third and fourth powers of the deviations, each divided by n. The
 * public functions check the sample size before any division happens, so the helpers never see an
 * empty span. shape uses a single moments pass for both results.
 */
#include "tarmelix/core/stats.hpp"

#include <cmath>

namespace tarmelix::core::stats {
namespace {

struct CentralMoments {
    double m2;
    double m3;
    double m4;
};

double mean_of(std::span<const double> data) {
    double sum = 0.0;
    for (double x : data) sum += x;
    return sum / static_cast<double>(data.size());
}

// For {1, 2, 3} with mean 2 the deviations are -1, 0 and 1, so m2 = 2/3 and m3 = 0, which makes
// the skewness 0.
CentralMoments central_moments(std::span<const double> data, double mean) {
    const double n = static_cast<double>(data.size());
    double s2 = 0.0, s3 = 0.0, s4 = 0.0;
    for (double x : data) {
        const double d = x - mean;
        const double d2 = d * d;
        s2 += d2;
        s3 += d2 * d;
        s4 += d2 * d2;
    }
    return {s2 / n, s3 / n, s4 / n};
}

double skewness_of(const CentralMoments& m) { return m.m3 / std::pow(m.m2, 1.5); }
// For {1, 2, 3, 4}, m2 = 1.25 and m4 = 2.5625, so the result is 2.5625 / 1.5625 - 3 = -1.36.
double kurtosis_of(const CentralMoments& m) { return m.m4 / (m.m2 * m.m2) - 3.0; }

}  // namespace

std::expected<double, MathError> skewness(std::span<const double> data) {
    if (data.size() < 3) return std::unexpected(MathError::insufficient_data(3, data.size()));
    return skewness_of(central_moments(data, mean_of(data)));
}

std::expected<double, MathError> excess_kurtosis(std::span<const double> data) {
    if (data.size() < 4) return std::unexpected(MathError::insufficient_data(4, data.size()));
    return kurtosis_of(central_moments(data, mean_of(data)));
}

std::expected<Shape, MathError> shape(std::span<const double> data, double mean) {
    if (data.size() < 3) return std::unexpected(MathError::insufficient_data(3, data.size()));
    // Three values pass the first check but are refused here with a requirement of four, since the
    // kurtosis needs four.
    if (data.size() < 4) return std::unexpected(MathError::insufficient_data(4, data.size()));
    const CentralMoments m = central_moments(data, mean);
    return Shape{skewness_of(m), kurtosis_of(m)};
}

std::expected<Shape, MathError> shape(std::span<const double> data) {
    if (data.size() < 3) return std::unexpected(MathError::insufficient_data(3, data.size()));
    return shape(data, mean_of(data));
}

}  // namespace tarmelix::core::stats
