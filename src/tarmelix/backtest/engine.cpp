#include "tarmelix/backtest/engine.hpp"

#include <algorithm>
#include <chrono>
#include <cstddef>

namespace tarmelix::backtest {

namespace {

// The book of one run: cash, units held and what was paid per unit for them.
struct Book {
    double cash = 0.0;
    double position = 0.0;
    double entry_price = 0.0;
};

}  // namespace

BacktestOutcome BacktestEngine::run(std::span<const double> prices,
                                    std::span<const double> signals) const {
    BacktestOutcome outcome;
    outcome.equity_curve.reserve(prices.size() + 1);
    outcome.equity_curve.push_back(initial_capital_);

    Book book{initial_capital_, 0.0, 0.0};
    const std::size_t signalled_bars = std::min(prices.size(), signals.size());

    for (std::size_t i = 0; i < prices.size(); ++i) {
        const double price = prices[i];
        if (i < signalled_bars) {
            const double signal = signals[i];
            if (book.position <= 0.0 && signal > buy_threshold) {
                const double slip = slippage_.per_unit(price, book.position);
                const double fill = price + slip;
                const double units = book.cash / fill;
                // Buying never opens a short: without cash (or at a price at or below zero)
                // there is nothing to buy, and a negative quantity would also overwrite
                // whatever position the book still carries.
                if (!(units < 0.0)) {
                    const double commission = commission_.charge(units, fill);
                    book.cash -= fill * units + commission;
                    book.position = units;
                    book.entry_price = fill;
                }
            } else if (book.position > 0.0 && signal < sell_threshold) {
                const double quantity = book.position;
                const double slip = slippage_.per_unit(price, quantity);
                const double exit = price - slip;
                const double commission = commission_.charge(quantity, exit);

                Trade trade;
                trade.entry_price = book.entry_price;
                trade.exit_price = exit;
                trade.quantity = quantity;
                trade.pnl = (exit - book.entry_price) * quantity;
                trade.return_pct = trade.pnl / (quantity * book.entry_price);
                trade.commission = commission;
                trade.slippage = slip;
                trade.exit_time = std::chrono::system_clock::now();
                outcome.trades.record(std::move(trade));

                book.cash += quantity * exit - commission;
                book.position = 0.0;
            }
        }
        outcome.equity_curve.push_back(price * book.position + book.cash);
    }

    outcome.report = PerformanceReport::from_equity_curve(outcome.equity_curve, risk_free_rate);
    outcome.report.win_rate = outcome.trades.win_rate();
    outcome.report.profit_factor = outcome.trades.profit_factor();
    outcome.report.total_trades = outcome.trades.size();
    return outcome;
}

}  // namespace tarmelix::backtest
