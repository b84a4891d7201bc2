#pragma once

// Replays a price series against one trading signal per bar: long only, all in on a buy
// signal, all out on a sell signal, with commission and slippage on every fill.

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "tarmelix/backtest/costs.hpp"
#include "tarmelix/backtest/report.hpp"
#include "tarmelix/backtest/trades.hpp"

namespace tarmelix::backtest {

// What a backtest charges, how its report annualises, and when a signal is acted on. The
// defaults are the settings of the Python entry point `run_backtest`: half a cent per unit plus
// 10 bps of the notional, one basis point of spread and up to 1 % of price impact, a calendar
// of 252 periods a year and a 5 % annual risk-free rate, signals filled on their own bar.
struct BacktestSettings {
    CommissionModel commission{.per_unit = 0.005, .minimum = 0.0, .rate = 0.001};
    SlippageModel slippage{.spread_bps = 1.0, .impact = 0.001, .cap = 0.01};
    ReportCalendar calendar{};
    // Bars between a signal and its fill: with 1, the signal of bar i trades at bar i + 1's
    // price, so a signal computed from a bar's close does not trade on that same close.
    std::size_t signal_lag = 0;
};

// The capital a backtest starts with unless told otherwise.
inline constexpr double kDefaultInitialCapital = 100000.0;

// Why `initial_capital` and `settings` cannot run, naming the first setting out of range as
// callers spell it (a cost below zero, a NaN, a capital or calendar that is not positive).
std::expected<void, std::string> check_settings(double initial_capital,
                                                const BacktestSettings& settings);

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

    explicit BacktestEngine(double initial_capital, BacktestSettings settings = {})
        : initial_capital_(initial_capital), settings_(settings) {}

    // Runs one backtest. Bars past the last signal only mark the position to market; signals
    // past the last price are ignored. A position still open at the end is valued at the last
    // price and not recorded as a trade. Nothing is refused: non-finite inputs flow through
    // IEEE arithmetic.
    BacktestOutcome run(std::span<const double> prices, std::span<const double> signals) const;

    // The simulation alone, into caller memory, for callers that run many: `equity` receives
    // prices.size() + 1 points, `trades` this run's closed trades (what it held is dropped; a
    // log that keeps only statistics gets those). The report is report_of's.
    void replay(std::span<const double> prices, std::span<const double> signals,
                std::span<double> equity, TradeLog& trades) const;

    // The report of a replayed run: the curve's figures by this engine's calendar, and the
    // trade statistics of its log.
    PerformanceReport report_of(std::span<const double> equity, const TradeLog& trades) const;

    // Adds the trade statistics of `trades` to a report made from the run's curve (by
    // PerformanceReport::from_equity_curve(s) with calendar()).
    static void add_trade_statistics(PerformanceReport& report, const TradeLog& trades);

    const ReportCalendar& calendar() const { return settings_.calendar; }

  private:
    double initial_capital_;
    BacktestSettings settings_;
};

}  // namespace tarmelix::backtest
