#pragma once

// The performance report of a backtest, reduced from its equity curve.

#include <cstdint>
#include <span>

namespace tarmelix::backtest {

// How a report turns per-period figures into annual ones.
struct ReportCalendar {
    double periods_per_year = 252.0;  // bars in a year: 252 for daily bars, 252 * 24 for hours
    double risk_free_rate = 0.05;     // annual
};

struct PerformanceReport {
    double total_return = 0.0;
    double annualized_return = 0.0;
    double sharpe_ratio = 0.0;
    double sortino_ratio = 0.0;
    double max_drawdown = 0.0;                // a positive fraction of the running peak
    std::uint64_t max_drawdown_duration = 0;  // in equity points
    double win_rate = 0.0;                    // set by the engine from its trades
    double profit_factor = 0.0;               // set by the engine from its trades
    std::uint64_t total_trades = 0;           // set by the engine from its trades
    double calmar_ratio = 0.0;
    double volatility = 0.0;          // annualised
    double downside_deviation = 0.0;  // annualised

    // Every field except the three trade statistics, from an equity curve, annualised by the
    // calendar. A curve of fewer than two points gives an all-zero report.
    static PerformanceReport from_equity_curve(std::span<const double> equity,
                                               ReportCalendar calendar);

    // The reports of several curves, into `reports` (as many): each the same as
    // from_equity_curve's, computed two curves at a time where they have one length, which
    // takes much less than one after the other.
    static void from_equity_curves(std::span<const std::span<const double>> curves,
                                   ReportCalendar calendar, std::span<PerformanceReport> reports);
};

}  // namespace tarmelix::backtest
