/*
 * Checks BacktestEngine against figures worked out by hand. Each run's curve starts at the capital
 * and adds one point per price bar, valued at that bar's price after any fill. The tests cover the
 * cost models on buy and sell fills, the signal rules, empty and degenerate inputs, signal lag,
 * and the replay path that writes into curves and trade logs the caller owns. They also cover the
 * summary and the error text of check_settings. The helpers default_engine, engine_with and
 * free_engine build the engines; free_engine charges nothing, so its equities can be read straight
 * off the prices.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

#include "tarmelix/backtest/engine.hpp"
#include "tarmelix/backtest/summary.hpp"

namespace tarmelix::backtest {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The cost settings the Python entry point uses.
BacktestEngine default_engine(double capital = 100000.0) { return BacktestEngine(capital); }

// The engine with the given costs and the default calendar.
BacktestEngine engine_with(double capital, CommissionModel commission, SlippageModel slippage) {
    // Only the costs are given; the designated initializers leave the calendar and the signal lag
    // at their defaults.
    return BacktestEngine(capital,
                          BacktestSettings{.commission = commission, .slippage = slippage});
}

// A frictionless engine, so equity follows the price exactly.
BacktestEngine free_engine(double capital = 1000.0) {
    // Default-constructed cost models charge nothing, unlike the engine's default costs.
    return engine_with(capital, CommissionModel{}, SlippageModel{});
}

// The default costs are a 1-basis-point spread, 0.005 per unit plus 0.1 % of the filled value in
// commission, and on the sell an impact of 0.1 % of the price per thousand units. The buy spends
// the whole capital on units, so its commission leaves the cash slightly negative, at -104.9995.
TEST(BacktestEngine, RoundTripPaysSpreadOnBuyAndImpactOnSell) {
    const auto before = std::chrono::system_clock::now();
    const BacktestOutcome out =
        default_engine().run(std::vector{100.0, 110.0}, std::vector{1.0, -1.0});
    const auto after = std::chrono::system_clock::now();

    // Buy at bar 0: one basis point of spread, no impact (nothing held yet).
    const double buy_fill = 100.0 + 100.0 * 1.0 / 10000.0;
    // The position is the capital over the fill price, 100000 / 100.01 ≈ 999.90001 units, with
    // nothing set aside for commission.
    const double units = 100000.0 / buy_fill;
    const double buy_commission = 0.005 * units + units * buy_fill * 0.001;
    const double cash_after_buy = 100000.0 - (buy_fill * units + buy_commission);
    // Sell at bar 1: spread plus impact scaled by the thousands of units sold.
    const double sell_slip = 110.0 / 10000.0 + (units / 1000.0) * 0.001 * 110.0;
    const double exit = 110.0 - sell_slip;
    const double sell_commission = 0.005 * units + 0.001 * (units * exit);
    const double final_cash = cash_after_buy + (units * exit - sell_commission);

    // There are three points: the capital, then the value after the bar-0 buy (100 × units −
    // 104.9995 ≈ 99885.0015), then the cash after the sell.
    ASSERT_EQ(out.equity_curve.size(), 3u);
    EXPECT_DOUBLE_EQ(out.equity_curve[0], 100000.0);
    EXPECT_DOUBLE_EQ(out.equity_curve[1], 100.0 * units + cash_after_buy);
    EXPECT_DOUBLE_EQ(out.equity_curve[2], final_cash);
    EXPECT_NEAR(units, 999.90001, 1e-5);
    EXPECT_NEAR(buy_commission, 104.9995, 1e-4);
    EXPECT_NEAR(out.equity_curve[1], 99885.0015, 1e-4);
    EXPECT_NEAR(out.equity_curve[2], 109648.157, 1e-3);

    ASSERT_EQ(out.trades.size(), 1u);
    const Trade& trade = out.trades.trades()[0];
    // The trade's commission and slippage are the sell's alone; the buy's commission shows only in
    // the cash.
    EXPECT_EQ(trade.symbol, "DEFAULT");
    EXPECT_EQ(trade.entry_reason, "signal");
    EXPECT_EQ(trade.exit_reason, "signal");
    EXPECT_DOUBLE_EQ(trade.entry_price, buy_fill);
    EXPECT_DOUBLE_EQ(trade.exit_price, exit);
    EXPECT_NEAR(trade.exit_price, 109.879011, 1e-6);
    EXPECT_DOUBLE_EQ(trade.quantity, units);
    EXPECT_DOUBLE_EQ(trade.pnl, (exit - buy_fill) * units);
    EXPECT_DOUBLE_EQ(trade.return_pct, (exit - buy_fill) / buy_fill);
    EXPECT_DOUBLE_EQ(trade.commission, sell_commission);
    EXPECT_DOUBLE_EQ(trade.slippage, sell_slip);
    // exit_time comes from the wall clock during the run, so the test can only bound it by the
    // times read just before and after.
    EXPECT_GE(trade.exit_time, before);
    EXPECT_LE(trade.exit_time, after);

    EXPECT_EQ(out.strategy, "signal_based");
    EXPECT_NEAR(out.report.total_return, 0.096482, 1e-6);
    EXPECT_NEAR(out.report.max_drawdown, 0.00115, 1e-5);
    EXPECT_NEAR(out.report.sharpe_ratio, 15.4416, 1e-4);
    EXPECT_DOUBLE_EQ(out.report.win_rate, 1.0);
    EXPECT_EQ(out.report.total_trades, 1u);
    // With one win and no loss, the gross loss is zero and the profit factor is infinite.
    EXPECT_EQ(out.report.profit_factor, std::numeric_limits<double>::infinity());
}

// The price fell while long: the trade lost money and must count as a loss, even though the
// exit is above the price of the bar before it.
TEST(BacktestEngine, LosingRoundTripIsMeasuredFromThePricePaid) {
    const BacktestOutcome out =
        default_engine().run(std::vector{100.0, 90.0, 95.0}, std::vector{1.0, 0.0, -1.0});
    ASSERT_EQ(out.trades.size(), 1u);
    const Trade& trade = out.trades.trades()[0];
    // 100.01 is 100 plus the one-basis-point spread. The sell at 95 pays its spread and impact and
    // still lands above 90, yet below the entry price.
    EXPECT_DOUBLE_EQ(trade.entry_price, 100.01);
    EXPECT_GT(trade.exit_price, 90.0);
    EXPECT_LT(trade.pnl, 0.0);
    EXPECT_LT(trade.return_pct, 0.0);
    EXPECT_NEAR(out.report.total_return, -0.0532, 1e-4);
    // With a single losing trade there are no wins, and with no gross profit the profit factor is
    // 0.
    EXPECT_DOUBLE_EQ(out.report.win_rate, 0.0);
    EXPECT_DOUBLE_EQ(out.report.profit_factor, 0.0);
}

// The bar-0 buy is never closed, so it makes no trade and no win rate. The last point marks the
// units at 121 with no sell costs: 121 × 999.90001 − 104.9995 ≈ 120882.90.
TEST(BacktestEngine, OpenPositionIsValuedAtTheLastPriceAndNotATrade) {
    const BacktestOutcome out =
        default_engine().run(std::vector{100.0, 110.0, 121.0}, std::vector{1.0, 0.0, 0.0});
    const double fill = 100.01;
    const double units = 100000.0 / fill;
    const double cash = 100000.0 - (fill * units + (0.005 * units + units * fill * 0.001));
    EXPECT_TRUE(out.trades.empty());
    EXPECT_EQ(out.report.total_trades, 0u);
    EXPECT_DOUBLE_EQ(out.report.win_rate, 0.0);
    EXPECT_DOUBLE_EQ(out.equity_curve.back(), 121.0 * units + cash);
    EXPECT_NEAR(out.equity_curve.back(), 120882.90, 0.01);
}

// Without costs a trade's effect on the curve is visible at a glance: long bars follow the
// price (10 units bought at 100), flat bars keep the cash.
struct SignalCase {
    const char* name;
    std::vector<double> prices;
    std::vector<double> signals;
    // The expected curve: the capital, then one point per price.
    std::vector<double> equity;
    // The number of closed round trips expected.
    std::size_t trades;
};

class SignalRules : public ::testing::TestWithParam<SignalCase> {};

// Each case runs on a frictionless engine with 1000 of capital. Signals of exactly ±0.1 do nothing
// while ±0.1000001 trade. A NaN signal neither opens nor closes a position, and signals past the
// last price are dropped.
TEST_P(SignalRules, TradeOnlyWhenTheRuleSays) {
    const SignalCase& c = GetParam();
    const BacktestOutcome out = free_engine().run(c.prices, c.signals);
    EXPECT_EQ(out.equity_curve, c.equity);
    EXPECT_EQ(out.trades.size(), c.trades);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, SignalRules,
    ::testing::Values(
        SignalCase{"thresholds_are_exclusive", {100, 200, 50}, {0.1, -0.1, 0.1},
                   {1000, 1000, 1000, 1000}, 0},
        SignalCase{"just_past_thresholds", {100, 200, 50}, {0.1000001, -0.1000001, 0},
                   {1000, 1000, 2000, 2000}, 1},
        SignalCase{"nan_signal_holds", {100, 200, 50}, {nan, 1.0, nan}, {1000, 1000, 1000, 250},
                   0},
        SignalCase{"nan_signal_keeps_position", {100, 200, 50}, {1.0, nan, -1.0},
                   {1000, 1000, 2000, 500}, 1},
        SignalCase{"second_buy_while_long_ignored", {100, 200, 400}, {1.0, 1.0, -1.0},
                   {1000, 1000, 2000, 4000}, 1},
        SignalCase{"sell_while_flat_ignored", {100, 200, 400}, {-1.0, 1.0, -1.0},
                   {1000, 1000, 1000, 2000}, 1},
        SignalCase{"extra_signals_ignored", {100, 200}, {1.0, -1.0, 1.0, -1.0},
                   {1000, 1000, 2000}, 1},
        SignalCase{"bars_without_signal_mark_to_market", {100, 200, 400}, {1.0},
                   {1000, 1000, 2000, 4000}, 0},
        SignalCase{"no_signals_at_all", {100, 200}, {}, {1000, 1000, 1000}, 0},
        SignalCase{"rebuy_after_sell", {100, 200, 100, 300}, {1.0, -1.0, 1.0, 0},
                   {1000, 1000, 2000, 2000, 6000}, 1}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(BacktestEngine, EmptyInputsGiveTheCapitalAndAZeroReport) {
    // With no prices the curve holds only the capital, and every figure of the report is 0 rather
    // than NaN.
    const BacktestOutcome out = default_engine().run({}, {});
    EXPECT_EQ(out.equity_curve, std::vector<double>{100000.0});
    EXPECT_TRUE(out.trades.empty());
    EXPECT_EQ(out.strategy, "signal_based");
    EXPECT_DOUBLE_EQ(out.report.total_return, 0.0);
    EXPECT_DOUBLE_EQ(out.report.sharpe_ratio, 0.0);
    EXPECT_DOUBLE_EQ(out.report.max_drawdown, 0.0);
    EXPECT_DOUBLE_EQ(out.report.win_rate, 0.0);
    EXPECT_EQ(out.report.total_trades, 0u);
    // Signals without prices are ignored as well.
    EXPECT_EQ(default_engine().run({}, std::vector{1.0}).equity_curve.size(), 1u);
}

// With zero capital nothing is bought, so the curve stays at 0, no trade opens, and the total
// return, measured from a zero start, is NaN.
TEST(BacktestEngine, ZeroCapitalBuysNothingAndHasNoDefinedReturn) {
    const BacktestOutcome out =
        default_engine(0.0).run(std::vector{100.0, 110.0}, std::vector{1.0, -1.0});
    EXPECT_EQ(out.equity_curve, (std::vector<double>{0.0, 0.0, 0.0}));
    EXPECT_TRUE(out.trades.empty());
    EXPECT_TRUE(std::isnan(out.report.total_return));
}

// After a crash the costs leave the cash below zero. A later buy signal must not turn that
// debt into a short position (which would also be dropped by the next buy).
TEST(BacktestEngine, BuyWithoutCashNeverOpensAShort) {
    // Trace: the 1000 buys about 9.999 units at 100.01, and the commission of about 1.05 puts the
    // cash below zero. Selling at 0.001 brings in about 0.01, less than the roughly 0.05
    // commission, so the debt grows. The buys at bars 2 and 4 must leave it untouched.
    const BacktestOutcome out = default_engine(1000.0).run(
        std::vector{100.0, 0.001, 0.001, 50.0, 60.0}, std::vector{1.0, -1.0, 1.0, 0.0, 1.0});
    ASSERT_EQ(out.trades.size(), 1u);
    // equity_curve[2] is the value after bar 1's sell; points 3 to 5 belong to bars 2 to 4.
    const double debt = out.equity_curve[2];
    ASSERT_LT(debt, 0.0);
    EXPECT_EQ(out.equity_curve[3], debt);
    EXPECT_EQ(out.equity_curve[4], debt);
    EXPECT_EQ(out.equity_curve[5], debt);
}

// 10 units at 100 with no slippage: each fill is worth 1000, so both fills pay the minimum, 14 in
// all, and the trade records only the sell's 7.
TEST(BacktestEngine, CommissionMinimumAppliesPerFill) {
    const BacktestEngine engine =
        engine_with(1000.0, CommissionModel{0.0, 7.0, 0.001}, SlippageModel{});
    const BacktestOutcome out = engine.run(std::vector{100.0, 100.0}, std::vector{1.0, -1.0});
    // Each fill's proportional commission (about 1) is below the floor of 7.
    EXPECT_DOUBLE_EQ(out.equity_curve[1], 1000.0 - 7.0);
    EXPECT_DOUBLE_EQ(out.equity_curve[2], 1000.0 - 14.0);
    EXPECT_DOUBLE_EQ(out.trades.trades()[0].commission, 7.0);
}

TEST(BacktestEngine, SellSlippageUsesThePositionSoldAndIsCapped) {
    // Impact of half the price per thousand units, capped at 2 %: the buy pays only the
    // spread, the sell of 10 units pays spread plus 1 % of impact, the sell of 2000 units is
    // capped.
    const SlippageModel slip{10.0, 0.5, 0.02};
    const BacktestEngine small = engine_with(1000.0, CommissionModel{}, slip);
    const Trade few =
        small.run(std::vector{100.0, 100.0}, std::vector{1.0, -1.0}).trades.trades().at(0);
    EXPECT_DOUBLE_EQ(few.entry_price, 100.0 + 0.1);
    // The whole 1000 buys 1000 / 100.1 ≈ 9.99 units, so the impact is about 0.4995 on top of the
    // 0.1 spread.
    const double held = 1000.0 / 100.1;
    EXPECT_DOUBLE_EQ(few.slippage, 0.1 + (held / 1000.0) * 0.5 * 100.0);

    // 200200 / 100.1 gives 2000 units. Uncapped, the slippage would be 0.1 + 2 × 0.5 × 100 =
    // 100.1, so the cap of 2 % of 100 applies to spread and impact together.
    const BacktestEngine large = engine_with(200200.0, CommissionModel{}, slip);
    const Trade many =
        large.run(std::vector{100.0, 100.0}, std::vector{1.0, -1.0}).trades.trades().at(0);
    EXPECT_DOUBLE_EQ(many.quantity, 2000.0);
    EXPECT_DOUBLE_EQ(many.slippage, 2.0);
    EXPECT_DOUBLE_EQ(many.exit_price, 98.0);
}

// With no costs, 10 units bought at 100 sell at 200 for 2000, which buys 20 units at 100. Those
// are still open at 300, so the final value is 6000 and only the first round trip counts.
TEST(BacktestSummary, HeadlineNumbersComeFromReportAndCurve) {
    const BacktestOutcome out =
        free_engine().run(std::vector{100.0, 200.0, 100.0, 300.0}, std::vector{1.0, -1.0, 1.0});
    const BacktestSummary s = summarize(out);
    EXPECT_EQ(s.final_value, 6000.0);  // the open position at the last price
    EXPECT_EQ(s.total_trades, 1.0);
    EXPECT_EQ(s.total_return, out.report.total_return);
    EXPECT_EQ(s.sharpe_ratio, out.report.sharpe_ratio);
    EXPECT_EQ(s.max_drawdown, out.report.max_drawdown);
    EXPECT_EQ(s.win_rate, 1.0);
    // A run with no prices has the capital itself as its final value.
    EXPECT_EQ(summarize(free_engine(250.0).run({}, {})).final_value, 250.0);
}

// With a lag of one bar, the signal of bar i trades at bar i + 1's price; the last signal
// never trades, and a lag longer than the series trades nothing.
TEST(BacktestEngine, SignalLagFillsLaterBars) {
    BacktestSettings lagged{.commission = {}, .slippage = {}, .signal_lag = 1};
    const BacktestOutcome out =
        BacktestEngine(1000.0, lagged)
            .run(std::vector{100.0, 200.0, 100.0, 300.0}, std::vector{1.0, -1.0, 1.0, -1.0});
    // Bar 0 has no signal yet. Bar 1 buys 5 units at 200 and bar 2 sells them at 100, leaving 500.
    // Bar 3 buys again at 300 and stays open, so there is one trade.
    EXPECT_EQ(out.equity_curve, (std::vector<double>{1000, 1000, 1000, 500, 500}));
    ASSERT_EQ(out.trades.size(), 1u);
    EXPECT_EQ(out.trades.trades()[0].entry_bar, 1u);
    EXPECT_EQ(out.trades.trades()[0].exit_bar, 2u);
    EXPECT_EQ(out.trades.trades()[0].entry_price, 200.0);

    // A lag of five bars on two prices puts every signal past the end.
    lagged.signal_lag = 5;
    const BacktestOutcome none =
        BacktestEngine(1000.0, lagged).run(std::vector{100.0, 200.0}, std::vector{1.0, -1.0});
    EXPECT_EQ(none.equity_curve, (std::vector<double>{1000, 1000, 1000}));
}

// A caller running many backtests reuses its memory: each replay leaves only its own trades,
// and the reports of several curves at once are each curve's own, bit for bit.
TEST(BacktestEngine, ReplaysAndSideBySideReportsEqualRun) {
    const std::vector prices{100.0, 110.0, 90.0, 120.0, 80.0, 85.0};
    const std::vector<std::vector<double>> signals{{1.0, -1.0, 1.0, -1.0, 0.0, 0.0},
                                                   {1.0, 0.0, 0.0, 0.0, -1.0, 1.0},
                                                   {0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
                                                   {1.0, -1.0, 1.0, 0.0, -1.0, 0.0},
                                                   {0.0, 1.0, -1.0, 1.0, -1.0, 1.0}};
    const BacktestEngine engine = default_engine();
    std::vector<std::vector<double>> curves;
    // Each curve is sized to prices + 1 up front, because replay writes into the caller's buffer
    // rather than growing it.
    std::vector<TradeLog> logs(signals.size());
    for (std::size_t j = 0; j < signals.size(); ++j) {
        curves.emplace_back(prices.size() + 1);
        // Replaying signals[0] first fills the curve and the log, so the second replay must
        // overwrite the one and clear the other to match run.
        engine.replay(prices, signals[0], curves[j], logs[j]);  // a first run to forget
        engine.replay(prices, signals[j], curves[j], logs[j]);
    }
    const std::vector<std::span<const double>> views(curves.begin(), curves.end());
    std::vector<PerformanceReport> reports(signals.size());
    // from_equity_curves writes one report per view. The trade figures are added afterwards from
    // each log, because run's report holds both.
    PerformanceReport::from_equity_curves(views, engine.calendar(), reports);
    for (std::size_t j = 0; j < signals.size(); ++j) {
        const BacktestOutcome expected = engine.run(prices, signals[j]);
        BacktestEngine::add_trade_statistics(reports[j], logs[j]);
        EXPECT_EQ(curves[j], expected.equity_curve) << j;
        EXPECT_EQ(logs[j].size(), expected.trades.size()) << j;
        EXPECT_EQ(reports[j].sharpe_ratio, expected.report.sharpe_ratio) << j;
        EXPECT_EQ(reports[j].sortino_ratio, expected.report.sortino_ratio) << j;
        EXPECT_EQ(reports[j].max_drawdown, expected.report.max_drawdown) << j;
        EXPECT_EQ(reports[j].max_drawdown_duration, expected.report.max_drawdown_duration) << j;
        EXPECT_EQ(reports[j].calmar_ratio, expected.report.calmar_ratio) << j;
        EXPECT_EQ(reports[j].win_rate, expected.report.win_rate) << j;
        EXPECT_EQ(reports[j].total_trades, expected.report.total_trades) << j;
    }
}

// A log that keeps only statistics gives the same figures without a record per trade.
TEST(BacktestEngine, StatisticsOnlyLogCountsTheSameTrades) {
    const std::vector prices{100.0, 110.0, 90.0, 120.0, 80.0};
    const std::vector signals{1.0, -1.0, 1.0, -1.0, 0.0};
    const BacktestOutcome expected = default_engine().run(prices, signals);
    std::vector<double> equity(prices.size() + 1);
    // A log built with keep_trades false still counts trades and their wins and losses, but stores
    // no Trade records.
    TradeLog counted(/*keep_trades=*/false);
    default_engine().replay(prices, signals, equity, counted);
    EXPECT_TRUE(counted.trades().empty());
    // There are two round trips: 100 to 110 and 90 to 120.
    EXPECT_EQ(counted.size(), 2u);
    EXPECT_EQ(counted.win_rate(), expected.trades.win_rate());
    EXPECT_EQ(counted.profit_factor(), expected.trades.profit_factor());
}

// One check_settings call: the capital, the settings, and the exact error text expected.
struct SettingsCase {
    const char* name;
    double capital;
    BacktestSettings settings;
    const char* error;  // nullptr: accepted
};

class SettingsRules : public ::testing::TestWithParam<SettingsCase> {};

// An accepted case prints any error it did get. A rejected one must match the message byte for
// byte, with NaN and inf spelled as in the table.
TEST_P(SettingsRules, OutOfRangeSettingsAreNamed) {
    const SettingsCase& c = GetParam();
    const auto checked = check_settings(c.capital, c.settings);
    if (c.error == nullptr) {
        EXPECT_TRUE(checked.has_value()) << checked.error();
    } else {
        ASSERT_FALSE(checked.has_value());
        EXPECT_EQ(checked.error(), c.error);
    }
}

constexpr double inf = std::numeric_limits<double>::infinity();

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsRules,
    ::testing::Values(
        SettingsCase{"defaults", 100000.0, {}, nullptr},
        SettingsCase{"free_and_negative_rate", 1.0,
                     {.commission = {}, .slippage = {}, .calendar = {.risk_free_rate = -0.01}},
                     nullptr},
        SettingsCase{"zero_capital", 0.0, {}, "initial_capital must be a finite number > 0, got 0"},
        SettingsCase{"nan_capital", nan, {}, "initial_capital must be a finite number > 0, got NaN"},
        SettingsCase{"negative_rate", 1.0, {.commission = {.rate = -0.5}},
                     "commission_rate must be a finite number >= 0, got -0.5"},
        SettingsCase{"nan_spread", 1.0, {.slippage = {.spread_bps = nan}},
                     "spread_bps must be a finite number >= 0, got NaN"},
        SettingsCase{"infinite_cap", 1.0, {.slippage = {.cap = inf}},
                     "slippage_cap must be a finite number >= 0, got inf"},
        SettingsCase{"zero_periods", 1.0, {.calendar = {.periods_per_year = 0.0}},
                     "periods_per_year must be a finite number > 0, got 0"},
        SettingsCase{"nan_risk_free", 1.0, {.calendar = {.risk_free_rate = nan}},
                     "risk_free must be a finite number, got NaN"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
}  // namespace tarmelix::backtest
