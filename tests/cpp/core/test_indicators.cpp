/*
 * Checks the core indicators and transforms against hand-worked values, mostly at the edges:
 * counts too small or too large for the input, NaN and infinite values, empty series and
 * mismatched lengths. Refusals come back as error results whose message is compared word for word.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "tarmelix/core/indicators.hpp"
#include "tarmelix/core/transforms.hpp"

namespace tarmelix::core {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(RelativeStrengthIndex, RefusesPeriodsTheSeriesCannotSeed) {
    const std::vector<double> prices{1, 2};
    struct Case {
        std::uint64_t period;
        const char* message;
    };
    // Seeding takes period changes, so it needs period + 1 prices. At UINT64_MAX that count does
    // not fit in 64 bits, yet the message must still read 18446744073709551616 and the call must
    // still fail.
    const Case cases[] = {
        {0, "period must be > 0"},
        {2, "need at least 3 prices for period 2, got 2"},
        // The largest count must be refused like any other, with its successor written out.
        {UINT64_MAX,
         "need at least 18446744073709551616 prices for period 18446744073709551615, "
         "got 2"},
        {UINT64_MAX - 1,
         "need at least 18446744073709551615 prices for period 18446744073709551614, got 2"},
        {9, "need at least 10 prices for period 9, got 2"},
    };
    for (const auto& c : cases) {
        auto rsi = relative_strength_index(prices, c.period);
        ASSERT_FALSE(rsi.has_value()) << c.period;
        EXPECT_EQ(rsi.error().message(), c.message);
    }
}

TEST(RelativeStrengthIndex, SeedsOnFirstPeriodAndTreatsNaNChangeAsFlat) {
    // With period 2 the first two outputs are NaN. Two gains and no loss give 100, and two losses
    // give 0.
    auto up = relative_strength_index(std::vector<double>{1, 2, 3}, 2);
    ASSERT_TRUE(up);
    EXPECT_TRUE(std::isnan((*up)[0]) && std::isnan((*up)[1]));
    EXPECT_EQ((*up)[2], 100.0);

    auto down = relative_strength_index(std::vector<double>{3, 2, 1}, 2);
    EXPECT_EQ((*down)[2], 0.0);

    // Changes: +1, NaN, NaN, -1. Seed over (+1, NaN): gain 0.5, loss 0 -> 100.
    auto gap = relative_strength_index(std::vector<double>{1, 2, kNaN, 3, 2}, 2);
    ASSERT_TRUE(gap);
    // Each fold is (previous average × (period − 1) + change) / period. With period 2, the NaN
    // change, counted as zero, halves the gain from 0.5 to 0.25.
    EXPECT_EQ((*gap)[2], 100.0);
    EXPECT_EQ((*gap)[3], 100.0);  // gain 0.25, loss 0 after folding the second NaN change
    // Then fold -1: gain 0.125, loss 0.5 -> 100 - 100 / 1.25 = 20.
    EXPECT_DOUBLE_EQ((*gap)[4], 20.0);
}

TEST(Volatility, NeedsThreePricesAndScalesBySquareRootOfFactor) {
    struct Case {
        std::vector<double> prices;
        const char* message;
    };
    // Two prices give one log return, too few for a sample deviation with divisor n − 1, so three
    // prices are the minimum.
    const Case refused[] = {
        {{}, "insufficient data: need at least 2 elements, got 0"},
        {{100}, "insufficient data: need at least 2 elements, got 1"},
        {{100, 110}, "insufficient data: need at least 2 elements, got 1"},
    };
    for (const auto& c : refused) {
        auto v = Volatility::realized(c.prices, 252.0);
        ASSERT_FALSE(v);
        EXPECT_EQ(v.error().message(), c.message);
    }
    // 110/100 and 121/110 are both 1.1, so the two returns are equal and the deviation is exactly
    // zero.
    EXPECT_EQ(*Volatility::realized(std::vector<double>{100, 110, 121}, 252.0), 0.0);

    const std::vector<double> prices{100, 102, 99, 105};
    const double r[] = {std::log(1.02), std::log(99.0 / 102.0), std::log(105.0 / 99.0)};
    const double mean = (r[0] + r[1] + r[2]) / 3;
    double ss = 0;
    for (double x : r) ss += (x - mean) * (x - mean);
    // The factor multiplies the variance, so 252 scales the deviation by sqrt(252), and a negative
    // factor takes the square root of a negative number, giving NaN.
    EXPECT_NEAR(*Volatility::realized(prices, 1.0), std::sqrt(ss / 2), 1e-15);
    EXPECT_NEAR(*Volatility::realized(prices, 252.0), std::sqrt(252.0) * std::sqrt(ss / 2), 1e-14);
    EXPECT_TRUE(std::isnan(*Volatility::realized(prices, -1.0)));
}

TEST(Softmax, StaysFiniteForLargeValuesAndPoisonsOnNaNOrInfinity) {
    std::vector<double> large{1000, 1000};
    // Equal inputs of 1000 come out as exactly 0.5 each rather than overflowing exp into inf /
    // inf.
    softmax(large);
    EXPECT_EQ(large, (std::vector<double>{0.5, 0.5}));

    const std::vector<std::vector<double>> poisoned{{1, kNaN}, {1, kInf}, {-kInf, -kInf}};
    for (auto values : poisoned) {
        softmax(values);
        for (double v : values) EXPECT_TRUE(std::isnan(v));
    }
    std::vector<double> empty;
    softmax(empty);
    EXPECT_TRUE(empty.empty());
}

TEST(Normalize, IgnoresNaNForBoundsAndCentresConstantSeries) {
    // The bounds come from the non-NaN values 0 and 10, so 5 maps to 0.5. A constant series has no
    // range and is centred at 0.5.
    auto scaled = normalize(std::vector<double>{0, kNaN, 5, 10});
    EXPECT_EQ(scaled[0], 0.0);
    EXPECT_TRUE(std::isnan(scaled[1]));
    EXPECT_EQ(scaled[2], 0.5);
    EXPECT_EQ(scaled[3], 1.0);
    EXPECT_EQ(normalize(std::vector<double>{5, 5, 5}), (std::vector<double>{0.5, 0.5, 0.5}));
    EXPECT_TRUE(normalize(std::vector<double>{}).empty());
}

TEST(PortfolioReturn, SumsFromNegativeZeroAndRefusesLengthMismatch) {
    auto none = portfolio_return({}, {});
    ASSERT_TRUE(none);
    // The sum starts from -0.0, so a pair of empty vectors returns negative zero, which signbit
    // detects.
    EXPECT_TRUE(std::signbit(*none));
    EXPECT_NEAR(*portfolio_return(std::vector<double>{0.5, 0.5}, std::vector<double>{0.1, 0.2}),
                0.15, 1e-15);
    auto mismatch = portfolio_return(std::vector<double>{1, 2}, std::vector<double>{1, 2, 3});
    ASSERT_FALSE(mismatch);
    EXPECT_EQ(mismatch.error().message(), "weights length (2) != asset_returns length (3)");
}

TEST(Sigmoid, SaturatesWithoutOverflow) {
    EXPECT_EQ(sigmoid(0.0), 0.5);
    EXPECT_EQ(sigmoid(-1000.0), 0.0);
    EXPECT_EQ(sigmoid(1000.0), 1.0);
    EXPECT_TRUE(std::isnan(sigmoid(kNaN)));
}

}  // namespace
}  // namespace tarmelix::core
