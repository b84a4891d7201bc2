#pragma once

// Technical indicators over a price series: Wilder's RSI, Bollinger bands and realized
// volatility.

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "tarmelix/core/argument_error.hpp"
#include "tarmelix/core/errors.hpp"

namespace tarmelix::core {

using IndicatorStatus = std::expected<void, ArgumentError>;

// Refuses a period of 0, which the RSI checks before looking at data.
IndicatorStatus check_rsi_period(std::uint64_t period);

// Relative Strength Index with Wilder's smoothing. The first value stands at position `period`;
// earlier positions are NaN. A NaN price change counts as neither gain nor loss.
std::expected<std::vector<double>, ArgumentError> relative_strength_index(
    std::span<const double> prices, std::uint64_t period);

// The same written into `out`, which has the length of `prices`.
IndicatorStatus relative_strength_index_into(std::span<const double> prices, std::uint64_t period,
                                             std::span<double> out);

struct BollingerBands {
    std::vector<double> upper;
    std::vector<double> middle;  // the simple moving average itself
    std::vector<double> lower;
};

// Middle band = SMA, outer bands = middle -/+ num_std sample deviations of the same window.
std::expected<BollingerBands, ArgumentError> bollinger_bands(std::span<const double> prices,
                                                             std::uint64_t window, double num_std);

// The same written into three buffers of the length of `prices`.
IndicatorStatus bollinger_bands_into(std::span<const double> prices, std::uint64_t window,
                                     double num_std, std::span<double> upper,
                                     std::span<double> middle, std::span<double> lower);

struct Volatility {
    // Sample deviation of the log returns scaled by sqrt(annual_factor). Needs three prices.
    static std::expected<double, MathError> realized(std::span<const double> prices,
                                                     double annual_factor);
};

}  // namespace tarmelix::core
