/*
 * Checks each reward function against hand-computed values: PnLReward, LogReturnReward,
 * RiskAdjustedReward with Reward::risk_adjusted, and DifferentialSharpeReward, plus
 * make_reward_function. The run helper calls compute with a Hold action, 0.0 as the fifth argument
 * and kRiskFree as the rate, varying only the history and the previous and current values. The
 * cases pin the guards: a strict 1e-10 threshold before dividing, unit volatility for short
 * histories, the population deviation over the last window entries, and results that do not change
 * between repeated calls.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tarmelix/rl/reward.hpp"

namespace tarmelix::rl {
namespace {

// Equals the risk_free_rate that the standard RiskAdjustedReward prints in its description.
constexpr double kRiskFree = 0.02 / 252.0;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

Reward run(const RewardFunction& fn, std::vector<double> history, double prev, double curr) {
    return fn.compute(Action::Hold, history, prev, curr, 0.0, kRiskFree);
}

TEST(PnLReward, IsTheUnguardedValueChange) {
    PnLReward fn;
    // 103 - 100 = 3; no guard applies, so negative and NaN values pass straight through.
    Reward reward = run(fn, {0.0}, 100.0, 103.0);
    EXPECT_DOUBLE_EQ(reward.value, 3.0);
    EXPECT_TRUE(reward.components.empty());
    EXPECT_EQ(reward.kind, RewardKind::PnL);
    EXPECT_DOUBLE_EQ(run(fn, {}, 0.0, -5.0).value, -5.0);
    EXPECT_TRUE(std::isnan(run(fn, {}, kNaN, 1.0).value));
}

TEST(LogReturnReward, GuardsThePreviousValueStrictly) {
    struct Case {
        double prev, curr, expected;
    };
    // The expected value is log(curr / prev) when prev exceeds 1e-10 and 0 otherwise, including
    // NaN, for which the comparison is false; a current value of 0 gives log(0) = -inf.
    const Case cases[] = {
        {100.0, 110.0, std::log(1.1)},
        {0.0, 5.0, 0.0},
        {1e-10, 5.0, 0.0},  // the guard is strict
        {-3.0, 5.0, 0.0},
        {kNaN, 5.0, 0.0},
        {100.0, 0.0, -kInf},
    };
    LogReturnReward fn;
    for (const Case& c : cases) {
        Reward reward = run(fn, {}, c.prev, c.curr);
        EXPECT_EQ(reward.value, c.expected) << c.prev << " -> " << c.curr;
        EXPECT_EQ(reward.kind, RewardKind::LogReturn);
        EXPECT_TRUE(reward.components.empty());
    }
    // A negative current value makes the log argument negative, giving NaN.
    EXPECT_TRUE(std::isnan(run(fn, {}, 100.0, -1.0).value));
}

TEST(RewardRiskAdjusted, DividesOnlyAboveTheThreshold) {
    // 0.5 / 2 = 0.25; a volatility at or below 1e-10, or NaN, gives 0 instead of dividing.
    Reward reward = Reward::risk_adjusted(0.5, 2.0);
    EXPECT_DOUBLE_EQ(reward.value, 0.25);
    EXPECT_EQ(reward.components.at("return"), 0.5);
    EXPECT_EQ(reward.components.at("volatility"), 2.0);
    EXPECT_EQ(reward.components.size(), 2u);
    EXPECT_EQ(reward.kind, RewardKind::RiskAdjusted);
    EXPECT_EQ(Reward::risk_adjusted(0.5, 1e-10).value, 0.0);
    EXPECT_DOUBLE_EQ(Reward::risk_adjusted(0.5, 2e-10).value, 0.5 / 2e-10);
    EXPECT_EQ(Reward::risk_adjusted(0.5, kNaN).value, 0.0);
}

TEST(RiskAdjustedReward, ShortHistoryUsesUnitVolatility) {
    const RiskAdjustedReward fn = RiskAdjustedReward::standard();
    for (std::vector<double> history : {std::vector<double>{}, std::vector<double>{0.7}}) {
        // With fewer than two history entries volatility is 1, so value is the plain return (102 -
        // 100) / 100, while sharpe_raw is (return - rate) * scale.
        Reward reward = run(fn, history, 100.0, 102.0);
        const double r = 0.02;
        EXPECT_DOUBLE_EQ(reward.value, r);
        EXPECT_EQ(reward.components.at("volatility"), 1.0);
        EXPECT_DOUBLE_EQ(reward.components.at("sharpe_raw"), (r - kRiskFree) * 100.0);
    }
}

TEST(RiskAdjustedReward, UsesPopulationVolatilityOfTheLastTwentyEntries) {
    std::vector<double> history(10, 50.0);  // outside the window: would dominate if used
    for (int i = 0; i < 20; ++i) history.push_back(i % 2 == 0 ? 0.01 : 0.03);
    const RiskAdjustedReward fn = RiskAdjustedReward::standard();
    Reward reward = run(fn, history, 100.0, 101.0);
    // Alternating 0.01 / 0.03 has mean 0.02 and population deviation exactly 0.01.
    EXPECT_NEAR(reward.components.at("volatility"), 0.01, 1e-15);
    // value is return / volatility = 0.01 / 0.01 = 1; the rate is not subtracted there.
    EXPECT_NEAR(reward.value, 0.01 / 0.01, 1e-12);
    EXPECT_EQ(reward.components.at("return"), 0.01);

    // Two entries: population deviation 0.5, where a sample deviation would give 0.707.
    EXPECT_DOUBLE_EQ(run(fn, {0.0, 1.0}, 100.0, 101.0).components.at("volatility"), 0.5);
}

TEST(RiskAdjustedReward, FlatOrUndefinedVolatilityIsFlooredAndGivesZeroValue) {
    const double r = 0.01;
    // sharpe_raw still divides by the floored 1e-10 even though value is 0.
    const double floored_sharpe = (r - kRiskFree) / 1e-10 * 100.0;
    struct Case {
        const char* name;
        RiskAdjustedReward fn;
        std::vector<double> history;
    };
    std::vector<double> flat_tail(20, 3.0);
    flat_tail.insert(flat_tail.begin(), 9.0);  // just outside the window
    // Window 0 leaves no entries to measure, and a NaN entry makes the deviation NaN; both are
    // floored like a flat tail of 3.0.
    const Case cases[] = {
        {"flat tail", RiskAdjustedReward::standard(), flat_tail},
        {"empty window", RiskAdjustedReward(0, kRiskFree, 100.0), {1.0, 2.0}},
        {"NaN entry", RiskAdjustedReward::standard(), {1.0, kNaN}},
    };
    for (const Case& c : cases) {
        Reward reward = run(c.fn, c.history, 100.0, 101.0);
        EXPECT_EQ(reward.components.at("volatility"), 1e-10) << c.name;
        EXPECT_EQ(reward.value, 0.0) << c.name;
        EXPECT_DOUBLE_EQ(reward.components.at("sharpe_raw"), floored_sharpe) << c.name;
    }
}

TEST(RiskAdjustedReward, SubtractsTheRateItIsGivenNotItsOwnField) {
    // Arguments are window, risk_free_rate and scale; the 0.5 rate stored here is not used.
    const RiskAdjustedReward fn(20, 0.5, 10.0);
    Reward reward = fn.compute(Action::Buy, std::vector<double>{0.0}, 100.0, 110.0, 3.0, 0.04);
    // (110 - 100) / 100 = 0.1, less the 0.04 passed to compute, times scale 10.
    EXPECT_DOUBLE_EQ(reward.components.at("sharpe_raw"), (0.1 - 0.04) * 10.0);
}

TEST(DifferentialSharpeReward, StandardInstanceGivesTheSignOfTheReturn) {
    // standard() starts from a = b = 0 with both etas 0.005 and t = 1, so A = 0.005 r, B = 0.005
    // r² and A / sqrt(B) = sqrt(0.005) times the sign of r; for r = 0.01 that is 5e-5 /
    // sqrt(5e-7).
    const DifferentialSharpeReward fn = DifferentialSharpeReward::standard();
    Reward up = run(fn, {}, 100.0, 101.0);
    EXPECT_NEAR(up.value, std::sqrt(0.005), 1e-12);
    EXPECT_DOUBLE_EQ(up.components.at("a"), 5e-05);
    EXPECT_DOUBLE_EQ(up.components.at("b"), 5e-07);
    EXPECT_EQ(up.components.size(), 2u);
    EXPECT_EQ(up.kind, RewardKind::DifferentialSharpe);
    EXPECT_NEAR(run(fn, {}, 100.0, 95.0).value, -std::sqrt(0.005), 1e-12);
    // B = 0.005 * 1e-8 = 5e-11 is not above the threshold.
    EXPECT_EQ(run(fn, {}, 100.0, 100.01).value, 0.0);
    // A previous value of 0 gives value 0.
    EXPECT_EQ(run(fn, {}, 0.0, 100.0).value, 0.0);
}

TEST(DifferentialSharpeReward, DampsByTheCubeOfTNeverBelowOne) {
    struct Case {
        std::uint64_t t;
        double divisor;
    };
    for (const Case c : {Case{0, 1.0}, Case{1, 1.0}, Case{2, 8.0}, Case{3, 27.0}}) {
        // Arguments are eta_a, eta_b, a, b and t: A = eta_a r + a, B = eta_b r² + b, and value A /
        // sqrt(B) divided by the cube of t, with t raised to at least 1.
        const DifferentialSharpeReward fn(0.1, 0.2, 0.3, 0.4, c.t);
        const double r = 0.05;
        const double a = 0.1 * r + 0.3;
        const double b = 0.2 * r * r + 0.4;
        Reward reward = run(fn, {}, 100.0, 105.0);
        EXPECT_DOUBLE_EQ(reward.components.at("a"), a);
        EXPECT_DOUBLE_EQ(reward.components.at("b"), b);
        EXPECT_DOUBLE_EQ(reward.value, a / std::sqrt(b) / c.divisor) << "t = " << c.t;
    }
}

TEST(RewardFunctions, HoldNoHiddenState) {
    const std::vector<double> history = {0.0, 0.01, -0.02, 0.03};
    for (RewardKind kind : {RewardKind::PnL, RewardKind::LogReturn, RewardKind::RiskAdjusted,
                            RewardKind::DifferentialSharpe}) {
        // compute is const and the repeated call must match, so nothing carried between calls
        // changes the result.
        auto fn = make_reward_function(kind);
        Reward first = run(*fn, history, 100.0, 103.0);
        Reward second = run(*fn, history, 100.0, 103.0);
        EXPECT_EQ(first.value, second.value);
        EXPECT_EQ(first.components, second.components);
        EXPECT_EQ(first.kind, kind);
    }
}

TEST(RewardFunctions, FactoryMapsEveryKindAndTheUnnamedThreeToProfitAndLoss) {
    EXPECT_EQ(make_reward_function(RewardKind::PnL)->describe(), "PnLReward");
    // Code 3 has no named kind; the factory falls back to PnLReward.
    EXPECT_EQ(make_reward_function(static_cast<RewardKind>(3))->describe(), "PnLReward");
    EXPECT_EQ(make_reward_function(RewardKind::LogReturn)->describe(), "LogReturnReward");
    // The printed rate is kRiskFree, 0.02 / 252.
    EXPECT_EQ(make_reward_function(RewardKind::RiskAdjusted)->describe(),
              "RiskAdjustedReward { window: 20, risk_free_rate: 0.00007936507936507937, scale: "
              "100 }");
    EXPECT_EQ(make_reward_function(RewardKind::DifferentialSharpe)->describe(),
              "DifferentialSharpeReward { eta_a: 0.005, eta_b: 0.005, a: 0, b: 0, t: 1 }");
    Reward reward = run(*make_reward_function(static_cast<RewardKind>(3)), {}, 1.0, 2.0);
    EXPECT_EQ(reward.kind, RewardKind::PnL);
}

}  // namespace
}  // namespace tarmelix::rl
