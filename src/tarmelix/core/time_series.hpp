#pragma once

// Windowed statistics and period returns over a price or return series.

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "tarmelix/core/errors.hpp"

namespace tarmelix::core {

using TimeSeriesStatus = std::expected<void, TimeSeriesError>;

// Refuses a window of 0, which the rolling statistics check before looking at data.
TimeSeriesStatus check_rolling_window(std::uint64_t window);

// Mean of each window of `window` values ending at every position; NaN where no full window
// exists yet. Costs O(n) whatever the window.
std::expected<std::vector<double>, TimeSeriesError> rolling_mean(std::span<const double> values,
                                                                 std::uint64_t window);

// Sample standard deviation (denominator window - 1) of each window; NaN where no full window
// exists yet and everywhere for a window of 1. Costs O(n) whatever the window.
std::expected<std::vector<double>, TimeSeriesError> rolling_std(std::span<const double> values,
                                                                std::uint64_t window);

// Period-to-period returns (simple, or log when `log` is set); n - 1 values.
std::expected<std::vector<double>, TimeSeriesError> compute_returns(std::span<const double> values,
                                                                    bool log);

// The same, written into `out` (the length of `values`, or n - 1 for the returns) for callers
// that own the memory; the functions above allocate and call these.
TimeSeriesStatus rolling_mean_into(std::span<const double> values, std::uint64_t window,
                                   std::span<double> out);
TimeSeriesStatus rolling_std_into(std::span<const double> values, std::uint64_t window,
                                  std::span<double> out);
TimeSeriesStatus compute_returns_into(std::span<const double> values, bool log,
                                      std::span<double> out);

}  // namespace tarmelix::core
