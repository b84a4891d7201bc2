/*
 * Running counts behind TradeLog's win rate and profit factor, fed by tally whether or not trades
 * are kept.
 */
#include "tarmelix/backtest/trades.hpp"

#include <cmath>
#include <limits>

namespace tarmelix::backtest {

// A NaN pnl still raises count_, lowering win_rate. Pnls 5, -2, 0 give winners 1 of 3 and profit
// factor 5 / 2 = 2.5.
void TradeLog::tally(double pnl) {
    ++count_;
    if (pnl > 0.0) {
        ++winners_;
        gross_profit_ += pnl;
    } else if (pnl <= 0.0) {
        gross_loss_ += std::fabs(pnl);
    }
}

void TradeLog::clear() {
    trades_.clear();
    count_ = winners_ = 0;
    gross_profit_ = gross_loss_ = 0.0;
}

double TradeLog::profit_factor() const {
    if (gross_loss_ != 0.0) return gross_profit_ / gross_loss_;
    return std::numeric_limits<double>::infinity();
}

double TradeLog::win_rate() const {
    if (count_ == 0) return 0.0;
    return static_cast<double>(winners_) / static_cast<double>(count_);
}

}  // namespace tarmelix::backtest
