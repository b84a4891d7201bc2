#include "tarmelix/backtest/report.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace tarmelix::backtest {

namespace {

// Scales a total return to one year by compounding (power = periods per year / points). A loss
// of everything, or more, stays at -100 %: no compounding can lose more than all of it.
double annualize(double total_return, double power) {
    if (total_return <= -1.0) return -1.0;
    return std::pow(1.0 + total_return, power) - 1.0;
}

// Deepest fall from a running peak, and the longest run of points spent below it. Fed one
// point at a time, after the first point has set the peak.
//
// The fall of a point below a peak p > 0, (p - point) / p, only grows as the point falls
// (rounding keeps both steps monotone), so while the peak stands only its lowest point needs
// the division: one per peak instead of one per point, and the same figure. Below a peak of
// zero or less no fall counts, or the lowest point counts as any other would.
class DrawdownScan {
  public:
    explicit DrawdownScan(double first_point) : peak_(first_point) {}

    void add(double point) {
        // Reaching the peak again is not a recovery: only a new high ends the run.
        if (point > peak_) {
            below_ = 0;
        } else if (point < peak_) {
            ++below_;
        }
        if (below_ > longest_) longest_ = below_;
        if (point < peak_) {
            if (point < lowest_) lowest_ = point;
        } else if (!(point <= peak_) && !std::isnan(point)) {
            // A new peak (or the first number after NaNs): the old peak's deepest fall is known.
            close_peak();
            peak_ = point;
        }
    }

    double deepest() {
        close_peak();
        return deepest_;
    }
    std::uint64_t longest() const { return longest_; }

  private:
    void close_peak() {
        if (lowest_ < kNone) {
            const double fall = (peak_ - lowest_) / peak_;
            if (fall > deepest_) deepest_ = fall;  // NaN falls never count
        }
        lowest_ = kNone;
    }

    static constexpr double kNone = std::numeric_limits<double>::infinity();
    double peak_;
    double lowest_ = kNone;  // the lowest point below the standing peak, if any
    double deepest_ = 0.0;
    std::uint64_t below_ = 0;
    std::uint64_t longest_ = 0;
};

// Mean and population variance of the bar-to-bar returns of the curve, plus the same for the
// negative returns alone (two passes, so the variances do not lose digits to cancellation), and
// the drawdown, scanned in the first pass beside the returns.
struct CurveFigures {
    double mean = 0.0;
    double variance = 0.0;
    std::size_t negative_count = 0;
    double negative_variance = 0.0;
    double deepest_drawdown = 0.0;
    std::uint64_t longest_drawdown = 0;
};

CurveFigures curve_figures(std::span<const double> equity) {
    // The returns are kept between the passes: the division is the costly part.
    std::vector<double> returns(equity.size() - 1);
    double sum = 0.0;
    double negative_sum = 0.0;
    std::size_t negative_count = 0;
    DrawdownScan drawdown(equity[0]);
    for (std::size_t t = 0; t < returns.size(); ++t) {
        const double r = (equity[t + 1] - equity[t]) / equity[t];
        returns[t] = r;
        sum += r;
        if (r < 0.0) {
            negative_sum += r;
            ++negative_count;
        }
        drawdown.add(equity[t + 1]);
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
    CurveFigures figures;
    figures.mean = mean;
    figures.variance = squares / count;
    figures.negative_count = negative_count;
    if (negative_count)
        figures.negative_variance = negative_squares / static_cast<double>(negative_count);
    figures.deepest_drawdown = drawdown.deepest();
    figures.longest_drawdown = drawdown.longest();
    return figures;
}

// Excess annual return per unit of `deviation`; zero when there is no (measurable) deviation.
double excess_per_unit(double mean_return, ReportCalendar calendar, double deviation) {
    if (!(deviation > 0.0)) return 0.0;
    return (mean_return * calendar.periods_per_year - calendar.risk_free_rate) / deviation;
}

}  // namespace

PerformanceReport PerformanceReport::from_equity_curve(std::span<const double> equity,
                                                       ReportCalendar calendar) {
    PerformanceReport report;
    const std::size_t n = equity.size();
    if (n <= 1) return report;

    report.total_return = (equity[n - 1] - equity[0]) / equity[0];
    report.annualized_return =
        annualize(report.total_return, calendar.periods_per_year / static_cast<double>(n));

    // sqrt is correctly rounded, so 252 periods scale by exactly 15.874507866387544.
    const double annual_scale = std::sqrt(calendar.periods_per_year);
    const CurveFigures curve = curve_figures(equity);
    report.volatility = std::sqrt(curve.variance) * annual_scale;
    report.sharpe_ratio = excess_per_unit(curve.mean, calendar, report.volatility);
    if (curve.negative_count)
        report.downside_deviation = std::sqrt(curve.negative_variance) * annual_scale;
    report.sortino_ratio = excess_per_unit(curve.mean, calendar, report.downside_deviation);
    report.max_drawdown = curve.deepest_drawdown;
    report.max_drawdown_duration = curve.longest_drawdown;
    report.calmar_ratio =
        report.max_drawdown > 0.0 ? report.annualized_return / report.max_drawdown : 0.0;
    return report;
}

}  // namespace tarmelix::backtest
