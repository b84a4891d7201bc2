#include "tarmelix/backtest/summary.hpp"

namespace tarmelix::backtest {

BacktestSummary summarize(const BacktestOutcome& outcome) {
    BacktestSummary summary;
    summary.total_return = outcome.report.total_return;
    summary.sharpe_ratio = outcome.report.sharpe_ratio;
    summary.max_drawdown = outcome.report.max_drawdown;
    summary.win_rate = outcome.report.win_rate;
    summary.total_trades = static_cast<double>(outcome.report.total_trades);
    // The engine always starts the curve with the capital, so it is never empty.
    summary.final_value = outcome.equity_curve.back();
    return summary;
}

}  // namespace tarmelix::backtest
