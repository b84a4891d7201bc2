/*
 * Checks quantile selection, shape statistics, maximum drawdown, the combined portfolio metric set
 * and the per-period Sharpe ratio. Expected values are either worked by hand or produced by plain
 * reference definitions written here. The reference quantile sorts the whole input with NaN moved
 * last and interpolates linearly. Randomized and long inputs are compared to it exactly, which
 * fixes both the values and the handling of NaN and infinities. A per-period drawdown loop does
 * the same job for max_drawdown. Error messages are compared verbatim, so changing a message text
 * or the order of validation breaks these tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "tarmelix/core/portfolio_metrics.hpp"
#include "tarmelix/core/quantile.hpp"
#include "tarmelix/core/stats.hpp"

namespace tarmelix::core {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Quantile by a full sort with NaN last, the order the selection must reproduce.
double sorted_quantile(std::vector<double> data, double q) {
    // NaNs move to the back while the numbers keep their relative order, and only the numeric
    // prefix is sorted. A level whose position falls inside the NaN tail therefore yields NaN.
    std::stable_partition(data.begin(), data.end(), [](double x) { return !std::isnan(x); });
    auto numbers_end =
        std::find_if(data.begin(), data.end(), [](double x) { return std::isnan(x); });
    std::sort(data.begin(), numbers_end);
    // A single element is returned for every q, which matches the one-element case of compute.
    if (data.size() == 1) return data[0];
    // The position counts the NaN tail too, because size includes it. Example: data {3,1,2} with q
    // 0.25 sorts to {1,2,3}, so pos is 0.5, lo 0, hi 1 and f 0.5, giving 1.5.
    const double pos = q * static_cast<double>(data.size() - 1);
    const auto lo = static_cast<std::size_t>(std::floor(pos));
    const auto hi = static_cast<std::size_t>(std::ceil(pos));
    // An exact position skips interpolation. Otherwise an infinite element would get weight 0, and
    // 0 * inf makes NaN.
    if (lo == hi) return data[lo];
    const double f = pos - static_cast<double>(lo);
    // Results are compared with EXPECT_EQ, so this exact expression fixes the rounding that
    // compute must reproduce. One infinite neighbour makes the result infinite, and opposite
    // infinities make it NaN.
    return f * data[hi] + (1 - f) * data[lo];
}

TEST(Quantile, InterpolatesBetweenNeighboursAndRefusesBadLevels) {
    const std::vector<double> data{3, 1, 2};
    // Level 0.5 on three values lands exactly on the middle element of {1,2,3}.
    EXPECT_EQ(*Quantile::compute(data, 0.5), 2.0);
    EXPECT_EQ(*Quantile::compute(data, 0.25), 1.5);
    EXPECT_EQ(*Quantile::compute(std::vector<double>{7}, 0.3), 7.0);

    struct Case {
        std::vector<double> data;
        double q;
        const char* message;
    };
    // A NaN level is refused like an out-of-range one, and the message prints it as NaN.
    const Case refused[] = {
        {{}, 0.5, "insufficient data: need at least 1 elements, got 0"},
        {{1, 2}, 1.5, "invalid parameter: q must be in [0,1], got 1.5"},
        {{1, 2}, -0.25, "invalid parameter: q must be in [0,1], got -0.25"},
        {{1, 2}, kNaN, "invalid parameter: q must be in [0,1], got NaN"},
    };
    for (const auto& c : refused) {
        auto q = Quantile::compute(c.data, c.q);
        ASSERT_FALSE(q);
        EXPECT_EQ(q.error().message(), c.message);
    }
}

TEST(Quantile, SelectionMatchesFullSortWithNaNOrderedLast) {
    // Fixed seeds keep every round reproducible.
    std::mt19937_64 rng(7);
    std::normal_distribution<double> value(0.0, 1.0);
    std::uniform_int_distribution<int> size(1, 40);
    std::uniform_real_distribution<double> level(0.0, 1.0);
    for (int round = 0; round < 500; ++round) {
        std::vector<double> data(static_cast<std::size_t>(size(rng)));
        for (double& x : data) {
            // NaN, +inf and -inf each appear about once in twenty values. The rest are rounded,
            // scaled normals, so duplicates are common.
            const int kind = static_cast<int>(rng() % 20);
            x = kind == 0   ? kNaN
                : kind == 1 ? kInf
                : kind == 2 ? -kInf
                            : std::round(value(rng) * 4);
        }
        // Each input is checked at both ends, at a low tail level and at one random level.
        for (double q : {0.0, 1.0, 0.05, level(rng)}) {
            const double expected = sorted_quantile(data, q);
            const double got = *Quantile::compute(data, q);
            // NaN never equals itself, so a NaN expectation is checked with isnan.
            if (std::isnan(expected))
                EXPECT_TRUE(std::isnan(got));
            else
                EXPECT_EQ(got, expected);
        }
    }
}

// Long inputs take a sampled path; it must agree exactly with a full sort whatever the data
// looks like, including data whose evenly spaced sample misleads it.
TEST(Quantile, LongInputsMatchFullSort) {
    // Each input has 40000 elements so that it reaches the long-input path.
    constexpr std::size_t n = 40000;
    std::mt19937_64 rng(11);
    std::normal_distribution<double> normal(0.0, 0.01);
    std::vector<std::vector<double>> inputs;
    std::vector<double> base(n);
    for (double& x : base) x = normal(rng);
    inputs.push_back(base);
    auto ascending = base;
    std::sort(ascending.begin(), ascending.end());
    inputs.push_back(ascending);
    inputs.emplace_back(ascending.rbegin(), ascending.rend());
    inputs.emplace_back(n, 0.25);  // all equal
    auto few_values = base;
    for (double& x : few_values) x = std::round(x * 300);  // heavy duplicates
    inputs.push_back(few_values);
    for (double share : {0.1, 0.7}) {  // some NaN; mostly NaN
        auto holes = base;
        for (double& x : holes)
            if (std::uniform_real_distribution<double>(0, 1)(rng) < share) x = kNaN;
        inputs.push_back(holes);
    }
    auto extremes = base;
    // Every seventh element becomes an infinity, with the sign alternating, so both tails hold
    // many equal infinite values.
    for (std::size_t i = 0; i < n; i += 7) extremes[i] = i % 2 ? kInf : -kInf;
    inputs.push_back(extremes);
    auto misleading = base;  // every sampled position holds a huge value
    // The 4096 outliers are about 10% of the input and all exceed the normal values. Most levels
    // therefore still lie among the small values, while every sampled position holds an outlier.
    for (std::size_t i = 0; i < 4096; ++i) misleading[i * n / 4096] = 1e6 + static_cast<double>(i);
    inputs.push_back(misleading);

    for (std::size_t k = 0; k < inputs.size(); ++k) {
        // The levels include both extremes and values just inside them, where an off-by-one in the
        // selected rank would show.
        for (double q : {0.0, 1e-5, 0.05, 0.3, 0.5, 0.95, 0.99999, 1.0}) {
            const double expected = sorted_quantile(inputs[k], q);
            const double got = *Quantile::compute(inputs[k], q);
            if (std::isnan(expected))
                EXPECT_TRUE(std::isnan(got)) << k << " " << q;
            else
                EXPECT_EQ(got, expected) << k << " " << q;
        }
    }
}

TEST(ShapeStatistics, NeedEnoughValuesAndAreNaNWithoutSpread) {
    EXPECT_EQ(stats::skewness(std::vector<double>{1, 2}).error().message(),
              "insufficient data: need at least 3 elements, got 2");
    EXPECT_EQ(stats::excess_kurtosis(std::vector<double>{1, 2, 3}).error().message(),
              "insufficient data: need at least 4 elements, got 3");
    // A constant sample has zero spread; both statistics come out NaN rather than an error.
    EXPECT_TRUE(std::isnan(*stats::skewness(std::vector<double>{2, 2, 2})));
    EXPECT_TRUE(std::isnan(*stats::excess_kurtosis(std::vector<double>{2, 2, 2, 2})));

    const std::vector<double> data{1, 2, 3, 10};  // mean 4; deviations -3, -2, -1, 6
    // Population moments divide by n: m2 = 12.5, m3 = 45 and m4 = 348.5. That gives skewness 45 /
    // 12.5^1.5 ≈ 1.018 and excess kurtosis 348.5 / 156.25 - 3 ≈ -0.770.
    const double m2 = (9 + 4 + 1 + 36) / 4.0, m3 = (-27 - 8 - 1 + 216) / 4.0,
                 m4 = (81 + 16 + 1 + 1296) / 4.0;
    EXPECT_DOUBLE_EQ(*stats::skewness(data), m3 / std::pow(m2, 1.5));
    EXPECT_DOUBLE_EQ(*stats::excess_kurtosis(data), m4 / (m2 * m2) - 3.0);
}

TEST(MaxDrawdown, CountsAFallInTheFirstPeriod) {
    struct Case {
        std::vector<double> returns;
        double expected;
    };
    // Equity starts as its own peak of 1, so a first-period loss counts: {-0.5} gives 0.5. For
    // {0.2,-0.25,0.1}, equity peaks at 1.2 and falls to 0.9, a drawdown of 0.3 / 1.2 = 0.25. An
    // empty series gives 0.
    const Case cases[] = {
        {{}, 0.0},         {{-0.5}, 0.5}, {{-0.5, 0.1, 0, 0}, 0.5}, {{0.2, -0.25, 0.1}, 0.25},
        {{0.1, 0.2}, 0.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(PortfolioMetrics::max_drawdown(c.returns), c.expected, 1e-15);

    // After a NaN return every later fall is unknown, so the result is NaN, not the fall so far.
    for (const std::vector<double>& returns :
         {std::vector<double>{0.5, -0.2, kNaN, -0.9}, {kNaN}, {kNaN, 0.1, 0.2}, {0.1, kNaN}})
        EXPECT_TRUE(std::isnan(PortfolioMetrics::max_drawdown(returns)));
    // A NaN price makes the result NaN, the same way a NaN return does.
    EXPECT_TRUE(std::isnan(max_drawdown_of_prices(std::vector<double>{100, 120, kNaN, 60})));

    // A one-step fall from 100 to 50 is 0.5. In the next case the later rise to 60 leaves that
    // maximum unchanged.
    EXPECT_EQ(max_drawdown_of_prices(std::vector<double>{100, 50}), 0.5);
    EXPECT_EQ(max_drawdown_of_prices(std::vector<double>{100, 50, 60}), 0.5);
    // The fall from 120 to 90 is a drawdown of 0.25 from the peak at 120.
    EXPECT_NEAR(max_drawdown_of_prices(std::vector<double>{100, 120, 90, 110}), 0.25, 1e-15);
    EXPECT_EQ(max_drawdown_of_prices(std::vector<double>{100}), 0.0);
    // A zero price yields a zero return instead of a division by zero.
    EXPECT_EQ(max_drawdown_of_prices(std::vector<double>{0, 5, 10}), 0.0);
}

// The drawdown divides once per peak (at its trough); it must equal dividing every period.
TEST(MaxDrawdown, EqualsThePerPeriodDefinitionExactly) {
    // Reference definition: equity, peak and drawdown are updated every period. The peak starts at
    // 1, so a fall in the first period counts.
    auto per_period = [](const std::vector<double>& returns) {
        double equity = 1.0, peak = 1.0, max_dd = 0.0;
        for (double r : returns) {
            equity *= 1.0 + r;
            if (equity > peak) peak = equity;
            // A NaN or infinite equity makes dd NaN. Comparisons with NaN are false, so such a dd
            // never replaces max_dd.
            const double dd = (peak - equity) / peak;
            if (dd > max_dd) max_dd = dd;
        }
        return std::isnan(equity) ? equity : max_dd;  // a NaN return leaves the result unknown
    };
    std::mt19937_64 rng(3);
    std::normal_distribution<double> normal(0.0, 0.05);
    for (int round = 0; round < 300; ++round) {
        // Lengths range from 0 to 199, so the empty series is included.
        std::vector<double> returns(static_cast<std::size_t>(rng() % 200));
        for (double& r : returns) {
            // Rare special returns are mixed in: NaN; -1, which wipes equity to zero (drawdown 1);
            // +inf; and -2, which turns equity negative (drawdown above 1).
            const int kind = static_cast<int>(rng() % 100);
            r = kind == 0   ? kNaN
                : kind == 1 ? -1.0
                : kind == 2 ? kInf
                : kind == 3 ? -2.0
                            : normal(rng);
        }
        const double expected = per_period(returns);
        const double got = PortfolioMetrics::max_drawdown(returns);
        if (std::isnan(expected))
            EXPECT_TRUE(std::isnan(got));
        else
            EXPECT_EQ(got, expected) << round;
    }
}

TEST(PortfolioMetrics, ComputesTheDocumentedExample) {
    const std::vector<double> returns{0.01, -0.02, 0.015, -0.005};
    // 252 is the number of periods per year; the volatility check below scales by sqrt(252). 0.95
    // is the confidence level.
    auto m = PortfolioMetrics::compute(returns, 252.0, 0.0, 0.95);
    ASSERT_TRUE(m);
    // The four returns sum to 0, so their mean, and the expected annualized return, are zero.
    EXPECT_NEAR(m->annualized_return, 0.0, 1e-15);
    // Equity goes 1.01 then 0.9898, a fall of 0.0202 / 1.01 = 0.02. The later equity values stay
    // above 0.9898.
    EXPECT_NEAR(m->max_drawdown, 0.02, 1e-12);
    // VaR is the negated 5% quantile. The sorted returns are {-0.02,-0.005,0.01,0.015} and the
    // position is 0.05 * 3 = 0.15, so VaR = -(0.15 * -0.005 + 0.85 * -0.02) = 0.01775. The only
    // return below -0.01775 is -0.02, which matches the expected CVaR of 0.02.
    EXPECT_NEAR(m->var, 0.01775, 1e-15);
    EXPECT_NEAR(m->cvar, 0.02, 1e-15);
    EXPECT_NEAR(*PortfolioMetrics::conditional_var(returns, 0.95), 0.02, 1e-15);

    const double mean = 0.0;
    double ss = 0, ds = 0;
    for (double r : returns) {
        ss += (r - mean) * (r - mean);
        if (r < 0) ds += r * r;
    }
    // Volatility uses the sample deviation (dividing by n - 1 = 3), scaled by sqrt(252).
    EXPECT_NEAR(m->annualized_vol, std::sqrt(ss / 3) * std::sqrt(252.0), 1e-12);
    // Calmar is checked as the ratio of the two fields, here 0 over 0.02.
    EXPECT_NEAR(m->calmar, m->annualized_return / m->max_drawdown, 1e-12);
    // The shape fields must equal the standalone statistics exactly.
    EXPECT_EQ(m->skewness, *stats::skewness(returns));
    EXPECT_EQ(m->kurtosis, *stats::excess_kurtosis(returns));
}

TEST(PortfolioMetrics, GuardsRatiosAndPassesOnErrors) {
    // All-zero returns have no deviation and no drawdown, and each ratio comes out 0 rather than
    // as a division by zero.
    auto flat = PortfolioMetrics::compute(std::vector<double>{0, 0, 0, 0}, 252.0, 0.0, 0.95);
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->sharpe, 0.0);
    EXPECT_EQ(flat->sortino, 0.0);
    EXPECT_EQ(flat->calmar, 0.0);
    // The quantile of zeros is +0, and negating it gives -0.0, which only signbit tells apart from
    // +0.
    EXPECT_TRUE(std::signbit(flat->var) && flat->var == 0.0);
    EXPECT_TRUE(std::signbit(flat->cvar) && flat->cvar == 0.0);
    // Constant returns make skewness and kurtosis NaN, as in the shape test, without making
    // compute fail.
    EXPECT_TRUE(std::isnan(flat->skewness) && std::isnan(flat->kurtosis));

    auto gains =
        PortfolioMetrics::compute(std::vector<double>{0.01, 0.02, 0.0, 0.03}, 252.0, 0.0, 0.95);
    // With no negative returns there is no downside deviation, so sortino is 0. Calmar is 0
    // because the drawdown is zero.
    EXPECT_EQ(gains->sortino, 0.0);
    EXPECT_EQ(gains->max_drawdown, 0.0);
    EXPECT_EQ(gains->calmar, 0.0);

    struct Case {
        std::vector<double> returns;
        double confidence;
        const char* message;
    };
    // The required count grows 2, 3, 4 with the input; the 3 and 4 match the skewness and kurtosis
    // messages above. A confidence of 1.5 is reported as q = -0.5, which is 1 - confidence, the
    // level passed on to the quantile.
    const Case refused[] = {
        {{}, 0.95, "insufficient data: need at least 2 elements, got 0"},
        {{0.1}, 0.95, "insufficient data: need at least 2 elements, got 1"},
        {{0.1, 0.2}, 0.95, "insufficient data: need at least 3 elements, got 2"},
        {{0.1, 0.2, 0.3}, 0.95, "insufficient data: need at least 4 elements, got 3"},
        {{0.1, 0.2, 0.3, 0.4}, 1.5, "invalid parameter: q must be in [0,1], got -0.5"},
    };
    for (const auto& c : refused) {
        auto m = PortfolioMetrics::compute(c.returns, 252.0, 0.0, c.confidence);
        ASSERT_FALSE(m);
        EXPECT_EQ(m.error().message(), c.message);
    }
    // conditional_var on its own needs only one element.
    EXPECT_EQ(PortfolioMetrics::conditional_var({}, 0.95).error().message(),
              "insufficient data: need at least 1 elements, got 0");
}

TEST(SharpeRatio, IsPerPeriodAndGuardsZeroDeviation) {
    // The mean is 0.02 and the sample variance is 0.0002 (two squared deviations of 0.01 divided
    // by n - 1 = 1). The ratio is per period, with no annualization.
    EXPECT_NEAR(*sharpe_ratio(std::vector<double>{0.01, 0.03}, 0.0), 0.02 / std::sqrt(0.0002),
                1e-12);
    // Equal returns have zero deviation, and the ratio is guarded to 0.
    EXPECT_EQ(*sharpe_ratio(std::vector<double>{0.01, 0.01, 0.01}, 0.0), 0.0);
    // This message carries no category prefix, unlike the other errors in this file.
    EXPECT_EQ(sharpe_ratio(std::vector<double>{0.01}, 0.0).error().message(),
              "need at least 2 returns");
}

}  // namespace
}  // namespace tarmelix::core
