#include "tarmelix/backtest/report.hpp"

#include <cmath>
#include <cstddef>
#include <limits>

#include "tarmelix/backtest/curve_figures.hpp"
#include "tarmelix/common/nan.hpp"

namespace tarmelix::backtest {

namespace {

// Scales a total return to one year by compounding (power = periods per year / points). A loss
// of everything, or more, stays at -100 %: no compounding can lose more than all of it.
double annualize(double total_return, double power) {
    if (total_return <= -1.0) return -1.0;
    return std::pow(1.0 + total_return, power) - 1.0;
}

// Excess annual return per unit of `deviation`; zero when the curve does not deviate, NaN when
// the returns are unknown (a NaN point in the curve): an unknown ratio must not pass for a flat
// one, or a broken run would rank among the calm ones. (A NaN return is not counted as negative,
// so the downside deviation alone cannot tell; the mean can.)
double excess_per_unit(double mean_return, ReportCalendar calendar, double deviation) {
    if (std::isnan(mean_return) || std::isnan(deviation)) return kNaN;
    if (!(deviation > 0.0)) return 0.0;
    return (mean_return * calendar.periods_per_year - calendar.risk_free_rate) / deviation;
}

// The report of a curve of at least two points, from its figures.
PerformanceReport report_from(std::span<const double> equity, const CurveFigures& curve,
                              ReportCalendar calendar) {
    PerformanceReport report;
    const std::size_t n = equity.size();
    report.total_return = (equity[n - 1] - equity[0]) / equity[0];
    report.annualized_return =
        annualize(report.total_return, calendar.periods_per_year / static_cast<double>(n));

    // sqrt is correctly rounded, so 252 periods scale by exactly 15.874507866387544.
    const double annual_scale = std::sqrt(calendar.periods_per_year);
    report.volatility = std::sqrt(curve.variance) * annual_scale;
    report.sharpe_ratio = excess_per_unit(curve.mean, calendar, report.volatility);
    if (curve.negative_count)
        report.downside_deviation = std::sqrt(curve.negative_variance) * annual_scale;
    report.sortino_ratio = excess_per_unit(curve.mean, calendar, report.downside_deviation);
    report.max_drawdown = curve.deepest_drawdown;
    report.max_drawdown_duration = curve.longest_drawdown;
    // As above: unknown points leave the deepest fall unknown (it skips them), and an unknown
    // return gives an unknown ratio, also where nothing was lost.
    report.calmar_ratio = std::isnan(curve.mean) || std::isnan(report.annualized_return) ? kNaN
                          : report.max_drawdown > 0.0
                              ? report.annualized_return / report.max_drawdown
                              : 0.0;
    return report;
}

}  // namespace

PerformanceReport PerformanceReport::from_equity_curve(std::span<const double> equity,
                                                       ReportCalendar calendar) {
    // A curve of fewer than two points has nothing to measure.
    if (equity.size() <= 1) return {};
    return report_from(equity, curve_figures(equity), calendar);
}

void PerformanceReport::from_equity_curves(std::span<const std::span<const double>> curves,
                                           ReportCalendar calendar,
                                           std::span<PerformanceReport> reports) {
    // Two at a time where both have one length and start with a number; the others alone.
    auto pairable = [](std::span<const double> a, std::span<const double> b) {
        return a.size() > 1 && a.size() == b.size() && !std::isnan(a[0]) && !std::isnan(b[0]);
    };
    for (std::size_t i = 0; i < curves.size();) {
        if (i + 1 < curves.size() && pairable(curves[i], curves[i + 1])) {
            const auto figures = curve_figures(curves[i], curves[i + 1]);
            reports[i] = report_from(curves[i], figures[0], calendar);
            reports[i + 1] = report_from(curves[i + 1], figures[1], calendar);
            i += 2;
        } else {
            reports[i] = from_equity_curve(curves[i], calendar);
            i += 1;
        }
    }
}

}  // namespace tarmelix::backtest
