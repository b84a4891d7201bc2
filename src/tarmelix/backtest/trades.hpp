#pragma once

// Closed round trips of a backtest and the statistics taken over them.

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace tarmelix::backtest {

// One closed trade: a buy followed by the sell that closed it.
struct Trade {
    std::string symbol = "DEFAULT";
    std::string entry_reason = "signal";
    std::string exit_reason = "signal";
    std::size_t entry_bar = 0;  // the bar of the buy
    std::size_t exit_bar = 0;   // the bar of the sell
    double entry_price = 0.0;   // price paid per unit at the buy, slippage included
    double exit_price = 0.0;    // price received per unit at the sell, slippage taken off
    double quantity = 0.0;      // units sold
    double pnl = 0.0;           // (exit_price - entry_price) * quantity, before commission
    double return_pct = 0.0;    // pnl / (quantity * entry_price), a fraction
    double commission = 0.0;    // commission of the exit fill
    double slippage = 0.0;      // slippage per unit of the exit fill
    std::chrono::system_clock::time_point exit_time{};  // when the trade was recorded (UTC)
};

// The closed trades in order of exit, and the statistics taken over them. A log made with
// `keep_trades` false keeps only the statistics: a caller running thousands of backtests for
// their figures need not build a record per trade.
class TradeLog {
  public:
    explicit TradeLog(bool keep_trades = true) : keep_trades_(keep_trades) {}

    bool keeps_trades() const { return keep_trades_; }

    // Counts the trade, and keeps it when the log keeps trades.
    void record(Trade trade) {
        tally(trade.pnl);
        if (keep_trades_) trades_.push_back(std::move(trade));
    }
    // Counts a trade of this pnl without keeping a record of it.
    void tally(double pnl);
    void clear();

    // The kept trades (none when the log keeps only statistics).
    const std::vector<Trade>& trades() const { return trades_; }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }

    // Gross profit over gross loss. Break-even trades count as losses of size zero; a trade
    // with a NaN pnl counts on neither side. Without any loss the result is +inf.
    double profit_factor() const;

    // Share of trades with a positive pnl; 0 without trades.
    double win_rate() const;

  private:
    bool keep_trades_;
    std::vector<Trade> trades_;
    std::size_t count_ = 0;
    std::size_t winners_ = 0;
    double gross_profit_ = 0.0;  // summed in order of exit
    double gross_loss_ = 0.0;
};

}  // namespace tarmelix::backtest
