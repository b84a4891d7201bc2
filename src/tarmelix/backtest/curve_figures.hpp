#pragma once

// What a performance report takes from an equity curve: the mean and population variance of its
// bar-to-bar returns, the same for the negative returns alone, and its deepest and longest
// drawdown. Internal to the backtester's report.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tarmelix::backtest {

struct CurveFigures {
    double mean = 0.0;
    double variance = 0.0;
    std::size_t negative_count = 0;
    double negative_variance = 0.0;
    double deepest_drawdown = 0.0;  // a positive fraction of the running peak
    std::uint64_t longest_drawdown = 0;
};

// The figures of a curve of at least two points.
CurveFigures curve_figures(std::span<const double> equity);

// The figures of two curves of one length (at least two points) whose first points are
// numbers, computed side by side: each bit for bit the one-curve function's, in a little more
// than the time of one.
std::array<CurveFigures, 2> curve_figures(std::span<const double> first,
                                          std::span<const double> second);

}  // namespace tarmelix::backtest
