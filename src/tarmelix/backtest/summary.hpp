#pragma once

// The few headline numbers of a backtest, as handed to callers that do not need the curve or
// the trades.

#include <array>
#include <string_view>

#include "tarmelix/backtest/engine.hpp"

namespace tarmelix::backtest {

struct BacktestSummary {
    double total_return = 0.0;
    double sharpe_ratio = 0.0;
    double max_drawdown = 0.0;
    double win_rate = 0.0;
    double total_trades = 0.0;  // a count, carried as a float for callers that want one type
    double final_value = 0.0;   // the last point of the equity curve
};

// The summary's fields by name, in the order above, for callers that present them as a table.
inline constexpr std::array<std::string_view, 6> kSummaryFigureNames = {
    "total_return", "sharpe_ratio", "max_drawdown", "win_rate", "total_trades", "final_value"};

std::array<double, 6> summary_figures(const BacktestSummary& summary);

// From a run's report and the last point of its equity curve.
BacktestSummary summarize(const PerformanceReport& report, double final_value);

BacktestSummary summarize(const BacktestOutcome& outcome);

}  // namespace tarmelix::backtest
