// FIXED TEXTS: the messages, representations and log events written here are compared byte for
// byte by callers and tests; do not reword them.

#include "tarmelix/core/indicators.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "tarmelix/core/moving_average.hpp"
#include "tarmelix/core/numeric.hpp"
#include "tarmelix/core/rolling_deviation.hpp"
#include "tarmelix/core/written_series.hpp"

namespace tarmelix::core {
namespace {

// Decimal text of value + 1, carried digit by digit so the largest count does not wrap to 0.
std::string successor_text(std::uint64_t value) {
    std::string digits = std::to_string(value);
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return digits;
        }
        *it = '0';
    }
    return "1" + digits;
}

// Comparisons with NaN are false, so a NaN change is neither a gain nor a loss.
double gain_of(double change) { return change > 0.0 ? change : 0.0; }
double loss_of(double change) { return change < 0.0 ? -change : 0.0; }

}  // namespace

IndicatorStatus check_rsi_period(std::uint64_t period) {
    if (period == 0) return std::unexpected(ArgumentError::refused("period must be > 0"));
    return {};
}

IndicatorStatus relative_strength_index_into(std::span<const double> prices, std::uint64_t period,
                                             std::span<double> out) {
    if (auto valid = check_rsi_period(period); !valid) return valid;
    const std::uint64_t n = prices.size();
    // n <= period rather than n < period + 1: the sum would wrap for the largest period.
    if (n <= period) {
        return std::unexpected(ArgumentError::refused(
            "need at least " + successor_text(period) + " prices for period " +
            std::to_string(period) + ", got " + std::to_string(n)));
    }

    const double p = static_cast<double>(period);
    double gains = 0.0;
    double losses = 0.0;
    for (std::uint64_t j = 0; j < period; ++j) {
        const double change = prices[j + 1] - prices[j];
        gains += gain_of(change);
        losses += loss_of(change);
    }
    double avg_gain = gains / p;
    double avg_loss = losses / p;

    std::fill_n(out.begin(), period, kNaN);
    for (std::uint64_t i = period; i < n; ++i) {
        out[i] = avg_loss < kZeroGuard ? 100.0 : 100.0 - 100.0 / (1.0 + avg_gain / avg_loss);
        if (i + 1 < n) {
            const double change = prices[i + 1] - prices[i];
            avg_gain = (avg_gain * (p - 1.0) + gain_of(change)) / p;
            avg_loss = (avg_loss * (p - 1.0) + loss_of(change)) / p;
        }
    }
    return {};
}

std::expected<std::vector<double>, ArgumentError> relative_strength_index(
    std::span<const double> prices, std::uint64_t period) {
    return detail::written_to_new_vector(prices.size(), [&](std::span<double> out) {
        return relative_strength_index_into(prices, period, out);
    });
}

IndicatorStatus bollinger_bands_into(std::span<const double> prices, std::uint64_t window,
                                     double num_std, std::span<double> upper,
                                     std::span<double> middle, std::span<double> lower) {
    if (auto sma = MovingAverage::sma_into(prices, window, middle); !sma)
        return std::unexpected(ArgumentError::refused(sma.error().message()));
    // The bands are written as each window's deviation comes: no pass over a buffer of them.
    // Where no deviation comes they are NaN: everywhere for a window of 1, which has none, and
    // before the first full window otherwise.
    if (window == 1) {
        std::fill(upper.begin(), upper.end(), kNaN);
        std::fill(lower.begin(), lower.end(), kNaN);
        return {};
    }
    detail::fill_before_first_window(upper, window);
    detail::fill_before_first_window(lower, window);
    detail::for_each_rolling_deviation(prices, window, [&](std::size_t i, double deviation) {
        // A NaN middle or deviation (a NaN in the window) makes both bands NaN by itself.
        const double spread = deviation * num_std;
        upper[i] = middle[i] + spread;
        lower[i] = middle[i] - spread;
    });
    return {};
}

std::expected<BollingerBands, ArgumentError> bollinger_bands(std::span<const double> prices,
                                                             std::uint64_t window, double num_std) {
    const std::size_t n = prices.size();
    BollingerBands bands{std::vector<double>(n), std::vector<double>(n), std::vector<double>(n)};
    if (auto written =
            bollinger_bands_into(prices, window, num_std, bands.upper, bands.middle, bands.lower);
        !written)
        return std::unexpected(written.error());
    return bands;
}

std::expected<double, MathError> Volatility::realized(std::span<const double> prices,
                                                      double annual_factor) {
    const std::size_t n = prices.size();
    if (n <= 1) return std::unexpected(MathError::insufficient_data(2, n));
    const std::size_t m = n - 1;
    if (m <= 1) return std::unexpected(MathError::insufficient_data(2, m));

    // No guard on the prices: a zero or negative price yields an infinite or NaN result.
    std::vector<double> returns(m);
    double sum = 0.0;
    for (std::size_t i = 1; i < n; ++i) {
        returns[i - 1] = std::log(prices[i] / prices[i - 1]);
        sum += returns[i - 1];
    }
    const double mean = sum / static_cast<double>(m);
    double ss = 0.0;
    for (double r : returns) ss += (r - mean) * (r - mean);
    return std::sqrt(annual_factor) * std::sqrt(ss / static_cast<double>(m - 1));
}

}  // namespace tarmelix::core
