#pragma once

// The few headline numbers of a backtest, as handed to callers that do not need the curve or
// the trades.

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

BacktestSummary summarize(const BacktestOutcome& outcome);

}  // namespace tarmelix::backtest
