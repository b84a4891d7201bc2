#include "tarmelix/backtest/engine.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>

#include "tarmelix/common/number_text.hpp"

namespace tarmelix::backtest {

namespace {

std::expected<void, std::string> refuse(const char* name, const char* rule, double value) {
    return std::unexpected(common::setting_refusal(name, rule, value));
}

}  // namespace

std::expected<void, std::string> check_settings(double initial_capital,
                                                const BacktestSettings& settings) {
    struct Rule {
        const char* name;
        double value;
        bool positive;  // else zero is allowed too
    };
    const Rule rules[] = {
        {"initial_capital", initial_capital, true},
        {"commission_per_unit", settings.commission.per_unit, false},
        {"commission_rate", settings.commission.rate, false},
        {"commission_minimum", settings.commission.minimum, false},
        {"spread_bps", settings.slippage.spread_bps, false},
        {"impact", settings.slippage.impact, false},
        {"slippage_cap", settings.slippage.cap, false},
        {"periods_per_year", settings.calendar.periods_per_year, true},
    };
    for (const Rule& rule : rules) {
        if (!std::isfinite(rule.value) || rule.value < 0.0 || (rule.positive && rule.value == 0.0))
            return refuse(rule.name, rule.positive ? "a finite number > 0" : "a finite number >= 0",
                          rule.value);
    }
    // A negative rate is a real market's rate; only a non-number is refused.
    if (!std::isfinite(settings.calendar.risk_free_rate))
        return refuse("risk_free", "a finite number", settings.calendar.risk_free_rate);
    return {};
}

BacktestOutcome BacktestEngine::run(std::span<const double> prices,
                                    std::span<const double> signals) const {
    BacktestOutcome outcome;
    outcome.equity_curve.resize(prices.size() + 1);
    replay(prices, signals, outcome.equity_curve, outcome.trades);
    outcome.report = report_of(outcome.equity_curve, outcome.trades);
    return outcome;
}

PerformanceReport BacktestEngine::report_of(std::span<const double> equity,
                                            const TradeLog& trades) const {
    PerformanceReport report = PerformanceReport::from_equity_curve(equity, settings_.calendar);
    add_trade_statistics(report, trades);
    return report;
}

void BacktestEngine::add_trade_statistics(PerformanceReport& report, const TradeLog& trades) {
    report.win_rate = trades.win_rate();
    report.profit_factor = trades.profit_factor();
    report.total_trades = trades.size();
}

void BacktestEngine::replay(std::span<const double> prices, std::span<const double> signals,
                            std::span<double> equity, TradeLog& trades) const {
    const CommissionModel& commission_model = settings_.commission;
    const SlippageModel& slippage_model = settings_.slippage;
    const std::size_t lag = settings_.signal_lag;
    trades.clear();
    equity[0] = initial_capital_;

    // The book, in locals so the bars between orders run in registers.
    double cash = initial_capital_;
    double position = 0.0;
    double entry_price = 0.0;
    std::size_t entry_bar = 0;

    std::size_t i = 0;
    auto mark_to_market = [&] {
        equity[i + 1] = prices[i] * position + cash;
        ++i;
    };
    // Bar i acts on signal i - lag: bars before the lag and past the last signal only mark the
    // position to market.
    const std::size_t first_signalled = std::min(lag, prices.size());
    const std::size_t last_signalled = std::min(prices.size(), signals.size() + first_signalled);
    while (i < first_signalled) mark_to_market();

    while (i < last_signalled) {
        // Skip to the next bar whose signal the book acts on: a buy while flat (or short of
        // cash), a sell while long. A NaN position acts on nothing.
        if (position <= 0.0) {
            while (i < last_signalled && !(signals[i - lag] > buy_threshold)) mark_to_market();
        } else if (position > 0.0) {
            while (i < last_signalled && !(signals[i - lag] < sell_threshold)) mark_to_market();
        } else {
            while (i < last_signalled) mark_to_market();
        }
        if (i == last_signalled) break;

        const double price = prices[i];
        if (position <= 0.0) {
            const double slip = slippage_model.per_unit(price, position);
            const double fill = price + slip;
            const double units = cash / fill;
            // Buying never opens a short: without cash (or at a price at or below zero) there
            // is nothing to buy, and a negative quantity would also overwrite whatever position
            // the book still carries.
            if (!(units < 0.0)) {
                const double commission = commission_model.charge(units, fill);
                cash -= fill * units + commission;
                position = units;
                entry_price = fill;
                entry_bar = i;
            }
        } else {
            const double quantity = position;
            const double slip = slippage_model.per_unit(price, quantity);
            const double exit = price - slip;
            const double commission = commission_model.charge(quantity, exit);
            const double pnl = (exit - entry_price) * quantity;
            if (trades.keeps_trades()) {
                Trade trade;
                trade.entry_bar = entry_bar;
                trade.exit_bar = i;
                trade.entry_price = entry_price;
                trade.exit_price = exit;
                trade.quantity = quantity;
                trade.pnl = pnl;
                trade.return_pct = pnl / (quantity * entry_price);
                trade.commission = commission;
                trade.slippage = slip;
                trade.exit_time = std::chrono::system_clock::now();
                trades.record(std::move(trade));
            } else {
                trades.tally(pnl);
            }

            cash += quantity * exit - commission;
            position = 0.0;
        }
        mark_to_market();
    }
    while (i < prices.size()) mark_to_market();
}

}  // namespace tarmelix::backtest
