/*
 * Checks Kelly sizing and the drawdown tracker. Kelly inputs are validated in a fixed order, and
 * the messages are compared verbatim. The fraction is clamped to [0,1], while NaN passes through.
 * The tracker reports a breach once per drawdown episode and still updates its state when it
 * reports.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tarmelix/core/drawdown_tracker.hpp"
#include "tarmelix/core/kelly.hpp"

namespace tarmelix::core {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(KellyCriterion, ChecksInOrderWithPrefixedMessages) {
    struct Case {
        double win_rate, avg_win, avg_loss, fraction;
        const char* message;
    };
    // The checks run win_rate, then avg_win, avg_loss and fraction. The first case is refused for
    // win_rate even though its avg_win is also bad.
    const Case refused[] = {
        {1.5, -1, 0, 0, "invalid parameter: win_rate must be in [0, 1], got 1.5"},
        {kNaN, 1, 1, 1, "invalid parameter: win_rate must be in [0, 1], got NaN"},
        {2, 1, 1, 1, "invalid parameter: win_rate must be in [0, 1], got 2"},
        {0.5, -1, 0, 0, "negative value where positive required: avg_win"},
        {0.5, 1, 0, 0, "invalid parameter: avg_loss must be > 0"},
        {0.5, 1, 1, 0, "invalid parameter: fraction must be in (0, 1], got 0"},
        {0.5, 1, 1, 1.25, "invalid parameter: fraction must be in (0, 1], got 1.25"},
    };
    for (const auto& c : refused) {
        auto f = KellyCriterion::compute_fraction(c.win_rate, c.avg_win, c.avg_loss, c.fraction);
        ASSERT_FALSE(f) << c.message;
        EXPECT_EQ(f.error().message(), c.message);
    }
}

TEST(KellyCriterion, ClampsAndLetsNaNThrough) {
    // Full Kelly is p - (1-p)/b with b = avg_win / avg_loss: 0.6 - 0.4/1 = 0.2. A win rate of 0.4
    // gives -0.2, which clamps to 0; 1.0 with payoff 3 gives 1.
    EXPECT_NEAR(*KellyCriterion::compute_fraction(0.6, 1, 1, 1), 0.2, 1e-15);
    EXPECT_EQ(*KellyCriterion::compute_fraction(0.4, 1, 1, 1), 0.0);
    EXPECT_EQ(*KellyCriterion::compute_fraction(1.0, 3, 1, 1), 1.0);
    EXPECT_EQ(*KellyCriterion::compute_fraction(0.5, 0, 1, 1), 0.0);           // k = -inf
    EXPECT_TRUE(std::isnan(*KellyCriterion::compute_fraction(1.0, 0, 1, 1)));  // 0 / 0
    EXPECT_TRUE(std::isnan(*KellyCriterion::compute_fraction(0.5, kNaN, 1, 1)));
    EXPECT_TRUE(std::isnan(*KellyCriterion::compute_fraction(0.5, 1, kNaN, 1)));
    // The (0, 1] check does not refuse a NaN fraction, and the result is NaN.
    EXPECT_TRUE(std::isnan(*KellyCriterion::compute_fraction(0.5, 2, 1, kNaN)));
}

TEST(KellyCriterion, SizesPositionAndIgnoresNonPositivePrice) {
    // Half Kelly: the full value 0.6 - 0.4/2 = 0.4 times 0.5 is 0.2. That is 2000 of 10000, which
    // buys 40 shares at 50.
    auto p = KellyCriterion::compute_position(10000, 0.6, 2, 1, 0.5, 50);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->method, "kelly_criterion");
    EXPECT_NEAR(p->fraction, 0.2, 1e-15);
    EXPECT_NEAR(p->dollar_amount, 2000, 1e-9);
    EXPECT_NEAR(p->shares, 40, 1e-12);
    EXPECT_NEAR(p->risk_amount, 800, 1e-9);
    // A zero or negative price gives 0 shares, and a negative capital gives a negative amount;
    // neither is an error.
    EXPECT_EQ(KellyCriterion::compute_position(10000, 0.6, 2, 1, 0.5, 0)->shares, 0.0);
    EXPECT_EQ(KellyCriterion::compute_position(10000, 0.6, 2, 1, 0.5, -5)->shares, 0.0);
    EXPECT_LT(KellyCriterion::compute_position(-10000, 0.6, 2, 1, 0.5, 50)->dollar_amount, 0.0);
}

TEST(KellyFractionForPayoff, ChecksWithBareMessages) {
    // Same rules as compute_fraction, but the messages carry no category prefix.
    EXPECT_EQ(kelly_fraction_for_payoff(1.5, 1).error().message(),
              "win_rate must be in [0, 1], got 1.5");
    EXPECT_EQ(kelly_fraction_for_payoff(2, 1).error().message(),
              "win_rate must be in [0, 1], got 2");
    EXPECT_EQ(kelly_fraction_for_payoff(0.5, 0).error().message(), "payoff_ratio must be > 0");
    // A NaN payoff ratio is not refused and gives NaN.
    EXPECT_TRUE(std::isnan(*kelly_fraction_for_payoff(0.5, kNaN)));
    EXPECT_NEAR(*kelly_fraction_for_payoff(0.6, 1.0), 0.2, 1e-15);
    // A certain win gives 1 - 0/0.1 = 1.
    EXPECT_EQ(*kelly_fraction_for_payoff(1.0, 0.1), 1.0);
}

TEST(DrawdownTracker, ReportsOncePerEpisodeAndKeepsStateWhenReporting) {
    DrawdownTracker t(100, 0.2);
    // Peak 100 and equity 90 give a drawdown of 0.1, under the 0.2 limit.
    EXPECT_TRUE(t.update(90));
    EXPECT_NEAR(t.current_drawdown(), 0.1, 1e-15);

    // 75 is 0.25 below the peak. The error is returned, yet the drawdown and the breach flag are
    // recorded. The message prints four decimals.
    auto breach = t.update(75);
    ASSERT_FALSE(breach);
    EXPECT_EQ(breach.error().message(), "drawdown limit breached: 0.2500 > 0.2000");
    EXPECT_EQ(t.max_drawdown(), 0.25);
    EXPECT_EQ(t.current_drawdown(), 0.25);
    EXPECT_TRUE(t.limit_breached());

    EXPECT_TRUE(t.update(70));  // deeper, already reported
    EXPECT_EQ(t.max_drawdown(), 0.3);
    EXPECT_TRUE(t.update(110));  // new high re-arms
    EXPECT_EQ(t.current_drawdown(), 0.0);
    EXPECT_FALSE(t.limit_breached());
    // From the new peak of 110, a fall to 80 is a drawdown of 30/110 ≈ 0.2727. This is a new
    // episode, so it is reported.
    auto again = t.update(80);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), "drawdown limit breached: 0.2727 > 0.2000");
}

TEST(DrawdownTracker, RecoveryAndEdgeValues) {
    DrawdownTracker t(100, 0.5);
    EXPECT_EQ(t.recovery_needed(), 0.0);
    ASSERT_TRUE(t.update(80));
    // Getting from 80 back to 100 needs a gain of 100/80 - 1 = 0.25.
    EXPECT_NEAR(t.recovery_needed(), 0.25, 1e-15);
    ASSERT_TRUE(t.update(100));  // equal to the peak: drawdown 0, peak unchanged
    EXPECT_EQ(t.current_drawdown(), 0.0);
    EXPECT_EQ(t.peak(), 100.0);
    ASSERT_TRUE(t.update(kNaN));  // NaN is never a new high and never exceeds the limit
    EXPECT_TRUE(std::isnan(t.current_drawdown()));
    EXPECT_EQ(t.peak(), 100.0);

    DrawdownTracker negative_limit(100, -0.1);
    // A drawdown of 0 still exceeds a negative limit, so even an update at the peak breaches.
    EXPECT_EQ(negative_limit.update(100).error().message(),
              "drawdown limit breached: 0.0000 > -0.1000");

    DrawdownTracker zero_peak(0, 0.2);
    EXPECT_TRUE(zero_peak.update(0));  // 0 / 0 is NaN, which never breaches
    // With a zero peak, recovery_needed is 0 rather than NaN.
    EXPECT_EQ(zero_peak.recovery_needed(), 0.0);
}

}  // namespace
}  // namespace tarmelix::core
