#include "tarmelix/backtest/report.hpp"

#include <cmath>
#include <cstddef>
#include <vector>

namespace tarmelix::backtest {

namespace {

constexpr double periods_per_year = 252.0;
constexpr double sqrt_periods_per_year = 15.874507866387544;

// Scales a total return to one year by compounding (power = periods per year / points). A loss
// of everything, or more, stays at -100 %: no compounding can lose more than all of it.
double annualize(double total_return, double power) {
    if (total_return <= -1.0) return -1.0;
    return std::pow(1.0 + total_return, power) - 1.0;
}

// Mean and population variance of the bar-to-bar returns of the curve, plus the same for the
// negative returns alone. Two passes so the variances do not lose digits to cancellation.
struct ReturnMoments {
    double mean = 0.0;
    double variance = 0.0;
    std::size_t negative_count = 0;
    double negative_variance = 0.0;
};

ReturnMoments return_moments(std::span<const double> equity) {
    // The returns are kept between the passes: the division is the costly part.
    std::vector<double> returns(equity.size() - 1);
    double sum = 0.0;
    double negative_sum = 0.0;
    std::size_t negative_count = 0;
    for (std::size_t t = 0; t < returns.size(); ++t) {
        const double r = (equity[t + 1] - equity[t]) / equity[t];
        returns[t] = r;
        sum += r;
        if (r < 0.0) {
            negative_sum += r;
            ++negative_count;
        }
    }
    const double count = static_cast<double>(returns.size());
    const double mean = sum / count;
    const double negative_mean =
        negative_count ? negative_sum / static_cast<double>(negative_count) : 0.0;

    double squares = 0.0;
    double negative_squares = 0.0;
    for (double r : returns) {
        squares += (r - mean) * (r - mean);
        if (r < 0.0) negative_squares += (r - negative_mean) * (r - negative_mean);
    }
    ReturnMoments moments;
    moments.mean = mean;
    moments.variance = squares / count;
    moments.negative_count = negative_count;
    if (negative_count)
        moments.negative_variance = negative_squares / static_cast<double>(negative_count);
    return moments;
}

// Deepest fall from a running peak, and the longest run of points spent below it.
struct Drawdown {
    double deepest = 0.0;
    std::uint64_t longest = 0;
};

Drawdown drawdown_of(std::span<const double> equity) {
    Drawdown result;
    double peak = equity[0];
    std::uint64_t below = 0;
    for (double point : equity) {
        // Reaching the peak again is not a recovery: only a new high ends the run.
        if (point > peak) {
            below = 0;
        } else if (point < peak) {
            ++below;
        }
        if (below > result.longest) result.longest = below;
        peak = std::fmax(point, peak);  // a NaN point keeps the peak
        // At or above the peak there is no fall to measure (and no division to pay for).
        if (!(point >= peak)) {
            const double fall = (peak - point) / peak;
            if (fall > result.deepest) result.deepest = fall;  // NaN falls never count
        }
    }
    return result;
}

// Excess annual return per unit of `deviation`; zero when there is no (measurable) deviation.
double excess_per_unit(double mean_return, double risk_free_rate, double deviation) {
    if (!(deviation > 0.0)) return 0.0;
    return (mean_return * periods_per_year - risk_free_rate) / deviation;
}

}  // namespace

PerformanceReport PerformanceReport::from_equity_curve(std::span<const double> equity,
                                                       double risk_free_rate) {
    PerformanceReport report;
    const std::size_t n = equity.size();
    if (n <= 1) return report;

    report.total_return = (equity[n - 1] - equity[0]) / equity[0];
    report.annualized_return =
        annualize(report.total_return, periods_per_year / static_cast<double>(n));

    const ReturnMoments moments = return_moments(equity);
    report.volatility = std::sqrt(moments.variance) * sqrt_periods_per_year;
    report.sharpe_ratio = excess_per_unit(moments.mean, risk_free_rate, report.volatility);
    if (moments.negative_count)
        report.downside_deviation = std::sqrt(moments.negative_variance) * sqrt_periods_per_year;
    report.sortino_ratio = excess_per_unit(moments.mean, risk_free_rate, report.downside_deviation);

    const Drawdown drawdown = drawdown_of(equity);
    report.max_drawdown = drawdown.deepest;
    report.max_drawdown_duration = drawdown.longest;
    report.calmar_ratio =
        report.max_drawdown > 0.0 ? report.annualized_return / report.max_drawdown : 0.0;
    return report;
}

}  // namespace tarmelix::backtest
