#pragma once

// Replays a price series against one trading signal per bar: long only, all in on a buy
// signal, all out on a sell signal, with commission and slippage on every fill.

#include <span>
#include <string>
#include <vector>

#include "tarmelix/backtest/costs.hpp"
#include "tarmelix/backtest/report.hpp"
#include "tarmelix/backtest/trades.hpp"

namespace tarmelix::backtest {

struct BacktestOutcome {
    std::vector<double> equity_curve;  // the initial capital, then one point per price
    TradeLog trades;
    std::string strategy = "signal_based";
    PerformanceReport report;
};

class BacktestEngine {
  public:
    // Signals strictly beyond these thresholds trade; anything between (or NaN) holds.
    static constexpr double buy_threshold = 0.1;
    static constexpr double sell_threshold = -0.1;
    // The annual risk-free rate the report's ratios are measured against.
    static constexpr double risk_free_rate = 0.05;

    BacktestEngine(double initial_capital, CommissionModel commission, SlippageModel slippage)
        : initial_capital_(initial_capital), commission_(commission), slippage_(slippage) {}

    // Runs one backtest. Bars past the last signal only mark the position to market; signals
    // past the last price are ignored. A position still open at the end is valued at the last
    // price and not recorded as a trade. Nothing is refused: non-finite inputs flow through
    // IEEE arithmetic.
    BacktestOutcome run(std::span<const double> prices, std::span<const double> signals) const;

  private:
    double initial_capital_;
    CommissionModel commission_;
    SlippageModel slippage_;
};

}  // namespace tarmelix::backtest
