/*
 * Flattens a backtest's report and final equity into the six headline figures, and those into an
 * array for tabular callers. Both summarize overloads funnel through the report-based one.
 */
#include "tarmelix/backtest/summary.hpp"

namespace tarmelix::backtest {

// Same order as kSummaryFigureNames, so index i of the result is the figure named there.
std::array<double, 6> summary_figures(const BacktestSummary& s) {
    return {s.total_return, s.sharpe_ratio, s.max_drawdown,
            s.win_rate,     s.total_trades, s.final_value};
}

BacktestSummary summarize(const PerformanceReport& report, double final_value) {
    BacktestSummary summary;
    summary.total_return = report.total_return;
    summary.sharpe_ratio = report.sharpe_ratio;
    summary.max_drawdown = report.max_drawdown;
    summary.win_rate = report.win_rate;
    summary.total_trades = static_cast<double>(report.total_trades);
    summary.final_value = final_value;
    return summary;
}

BacktestSummary summarize(const BacktestOutcome& outcome) {
    // The engine always starts the curve with the capital, so it is never empty.
    return summarize(outcome.report, outcome.equity_curve.back());
}

}  // namespace tarmelix::backtest
