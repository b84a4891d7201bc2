#include "tarmelix/backtest/trades.hpp"

#include <cmath>
#include <limits>

namespace tarmelix::backtest {

double TradeLog::profit_factor() const {
    double gross_profit = 0.0;
    double gross_loss = 0.0;
    for (const Trade& trade : trades_) {
        if (trade.pnl > 0.0) {
            gross_profit += trade.pnl;
        } else if (trade.pnl <= 0.0) {
            gross_loss += std::fabs(trade.pnl);
        }
    }
    if (gross_loss != 0.0) return gross_profit / gross_loss;
    return std::numeric_limits<double>::infinity();
}

double TradeLog::win_rate() const {
    if (trades_.empty()) return 0.0;
    std::size_t winners = 0;
    for (const Trade& trade : trades_) {
        if (trade.pnl > 0.0) ++winners;
    }
    return static_cast<double>(winners) / static_cast<double>(trades_.size());
}

}  // namespace tarmelix::backtest
