#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tarmelix/backtest/costs.hpp"
#include "tarmelix/backtest/trades.hpp"

namespace tarmelix::backtest {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TradeLog log_of(const std::vector<double>& pnls) {
    TradeLog log;
    for (double pnl : pnls) {
        Trade trade;
        trade.pnl = pnl;
        log.record(trade);
    }
    return log;
}

struct StatsCase {
    const char* name;
    std::vector<double> pnls;
    double profit_factor;
    double win_rate;
};

class TradeStats : public ::testing::TestWithParam<StatsCase> {};

TEST_P(TradeStats, ProfitFactorAndWinRate) {
    const StatsCase& c = GetParam();
    const TradeLog log = log_of(c.pnls);
    EXPECT_DOUBLE_EQ(log.profit_factor(), c.profit_factor);
    EXPECT_DOUBLE_EQ(log.win_rate(), c.win_rate);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TradeStats,
    ::testing::Values(StatsCase{"no_trades", {}, inf, 0.0},
                      StatsCase{"only_winners", {3.0, 4.0}, inf, 1.0},
                      StatsCase{"only_losers", {-3.0, -1.0}, 0.0, 0.0},
                      StatsCase{"mixed", {10.0, -4.0, 2.0, -2.0}, 2.0, 0.5},
                      // Break-even is a loss of size zero: no loss to divide by.
                      StatsCase{"break_even_only", {0.0, -0.0}, inf, 0.0},
                      // NaN is on neither side, but it is still a trade that did not win.
                      StatsCase{"nan_pnl_ignored_in_sums", {10.0, nan, -5.0, nan}, 2.0, 0.25},
                      StatsCase{"infinite_win", {inf, -1.0}, inf, 0.5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CostModels, CommissionFloorsAndNaNFallback) {
    const CommissionModel c{0.01, 2.0, 0.001};
    EXPECT_DOUBLE_EQ(c.charge(1000.0, 50.0), 0.01 * 1000.0 + 1000.0 * 50.0 * 0.001);
    EXPECT_DOUBLE_EQ(c.charge(-1000.0, 50.0), c.charge(1000.0, 50.0));  // by magnitude
    EXPECT_DOUBLE_EQ(c.charge(10.0, 50.0), 2.0);
    EXPECT_DOUBLE_EQ(c.charge(nan, 50.0), 2.0);
    EXPECT_DOUBLE_EQ(c.charge(10.0, nan), 2.0);
}

TEST(CostModels, SlippageSpreadImpactAndCap) {
    const SlippageModel s{1.0, 0.001, 0.01};
    EXPECT_DOUBLE_EQ(s.per_unit(100.0, 0.0), 0.01);
    EXPECT_DOUBLE_EQ(s.per_unit(100.0, 500.0), 0.01 + 0.5 * 0.001 * 100.0);
    // The impact share tops out at one full step from a thousand units on.
    EXPECT_DOUBLE_EQ(s.per_unit(100.0, 5000.0), 0.01 + 0.001 * 100.0);
    const SlippageModel steep{50.0, 0.5, 0.01};
    EXPECT_DOUBLE_EQ(steep.per_unit(100.0, 0.0), 0.5);
    EXPECT_DOUBLE_EQ(steep.per_unit(100.0, 1000.0), 1.0);  // capped at 1 % of the price
    // A NaN estimate takes the cap; a NaN price leaves nothing to cap against.
    const SlippageModel nan_spread{nan, 0.001, 0.01};
    EXPECT_DOUBLE_EQ(nan_spread.per_unit(100.0, 0.0), 1.0);
    EXPECT_TRUE(std::isnan(s.per_unit(nan, 0.0)));
}

}  // namespace
}  // namespace tarmelix::backtest
