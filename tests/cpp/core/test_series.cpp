/*
 * Checks rolling mean, rolling deviation and the moving averages against per-window recomputations
 * written here. The data is random, laced with NaN, infinities, 1e16 spikes and constant runs.
 * Targeted cases cover precision, window size and errors. Results must match exactly where the
 * reference is NaN or infinite, and otherwise within a tolerance scaled by the largest finite
 * magnitude in the window. Price returns and the parsing of moving-average kind names are also
 * covered.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <ranges>
#include <string>
#include <vector>

#include "tarmelix/core/moving_average.hpp"
#include "tarmelix/core/time_series.hpp"

namespace tarmelix::core {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Per-window recomputations, the plain definitions the O(n) versions must agree with.
std::vector<double> naive_mean(const std::vector<double>& x, std::size_t w) {
    std::vector<double> out(x.size(), kNaN);
    // Position i averages x[i+1-w..i], and earlier positions stay NaN.
    for (std::size_t i = w - 1; i < x.size() && x.size() >= w; ++i) {
        double sum = 0;
        for (std::size_t k = i + 1 - w; k <= i; ++k) sum += x[k];
        out[i] = sum / static_cast<double>(w);
    }
    return out;
}

std::vector<double> naive_std(const std::vector<double>& x, std::size_t w) {
    std::vector<double> out(x.size(), kNaN);
    // A window of 1 has no sample deviation, so every position stays NaN.
    if (w < 2) return out;
    for (std::size_t i = w - 1; i < x.size() && x.size() >= w; ++i) {
        double sum = 0;
        for (std::size_t k = i + 1 - w; k <= i; ++k) sum += x[k];
        const double mean = sum / static_cast<double>(w);
        double ss = 0;
        for (std::size_t k = i + 1 - w; k <= i; ++k) ss += (x[k] - mean) * (x[k] - mean);
        // This is a two-pass sample deviation, dividing by w - 1.
        out[i] = std::sqrt(ss / static_cast<double>(w - 1));
    }
    return out;
}

std::vector<double> naive_wma(const std::vector<double>& x, std::size_t w) {
    std::vector<double> out(x.size(), kNaN);
    // The weights run 1..w, with the newest value weighted w, and d is their sum w(w+1)/2; for
    // example, d is 6 when w is 3.
    const double d = static_cast<double>(w * (w + 1)) * 0.5;
    for (std::size_t i = w - 1; i < x.size() && x.size() >= w; ++i) {
        double sum = 0;
        for (std::size_t k = 0; k < w; ++k) sum += static_cast<double>(k + 1) * x[i + 1 - w + k];
        out[i] = sum / d;
    }
    return out;
}

double window_magnitude(const std::vector<double>& x, std::size_t i, std::size_t w) {
    double m = 0;
    for (std::size_t k = i + 1 - w; k <= i; ++k)
        if (std::isfinite(x[k])) m = std::max(m, std::fabs(x[k]));
    return m;
}

void expect_agrees(const std::vector<double>& got, const std::vector<double>& want,
                   const std::vector<double>& x, std::size_t w) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        // Where the reference is NaN the result must be NaN, and infinities must match exactly.
        if (std::isnan(want[i])) {
            EXPECT_TRUE(std::isnan(got[i])) << "position " << i;
        } else if (std::isinf(want[i])) {
            EXPECT_EQ(got[i], want[i]) << "position " << i;
        } else {
            const double tolerance = 1e-12 * window_magnitude(x, i, w);
            EXPECT_NEAR(got[i], want[i], tolerance) << "position " << i << " window " << w;
        }
    }
}

std::vector<double> adversarial_series(std::mt19937_64& rng, std::size_t n) {
    std::uniform_real_distribution<double> small(-10.0, 10.0);
    std::uniform_int_distribution<int> pick(0, 19);
    std::vector<double> x;
    while (x.size() < n) {
        // Each draw adds one value, except case 1, which adds a run of up to 25 copies of 0.1,
        // capped at n. Cases 0 to 4 each come up once in twenty draws.
        switch (pick(rng)) {
            case 0:
                x.push_back(1e16 * (small(rng) > 0 ? 1 : -1));
                break;
            case 1:  // a long constant run
                for (int k = 0; k < 25 && x.size() < n; ++k) x.push_back(0.1);
                break;
            case 2:
                x.push_back(kNaN);
                break;
            case 3:
                x.push_back(kInf);
                break;
            case 4:
                x.push_back(-kInf);
                break;
            default:
                x.push_back(small(rng));
        }
    }
    return x;
}

TEST(RollingWindows, AgreeWithPerWindowRecomputationOnAdversarialData) {
    std::mt19937_64 rng(7);
    // The sizes include an empty and a single-element series. Window 301 is longer than every
    // series, so those outputs are all NaN.
    for (std::size_t n : {0, 1, 5, 37, 300}) {
        const std::vector<double> x = adversarial_series(rng, n);
        for (std::size_t w : {1, 2, 3, 7, 20, 64, 301}) {
            SCOPED_TRACE(testing::Message() << "n=" << n << " w=" << w);
            expect_agrees(*rolling_mean(x, w), naive_mean(x, w), x, w);
            expect_agrees(*rolling_std(x, w), naive_std(x, w), x, w);
            expect_agrees(*MovingAverage::wma(x, w), naive_wma(x, w), x, w);
        }
    }
}

TEST(RollingWindows, SmallValuesAfterHugeOnesKeepTheirPrecision) {
    // A naive running sum would carry the rounding of 1e16 into the later small windows.
    std::vector<double> x = {1e16, -1e16, 1e16, 1.5, 2.5, 3.5, 4.5};
    const auto mean = *rolling_mean(x, 3);
    const auto deviation = *rolling_std(x, 3);
    // The last window is {2.5,3.5,4.5}: mean 3.5, sample deviation 1 and weighted average 23/6.
    EXPECT_DOUBLE_EQ(mean[6], 3.5);
    EXPECT_DOUBLE_EQ(deviation[6], 1.0);
    EXPECT_DOUBLE_EQ(MovingAverage::wma(x, 3)->at(6), (2.5 + 2 * 3.5 + 3 * 4.5) / 6.0);
}

TEST(RollingWindows, DeviationFarFromZeroKeepsFullPrecision) {
    // Prices near 1e9 moving by 1e-3: the level must not cost the deviation its digits.
    std::mt19937_64 rng(11);
    // Noise of 1e-3 on a level of 1e9 is twelve orders of magnitude smaller, so any cancellation
    // in the deviation would cost most of its digits.
    std::normal_distribution<double> noise(0.0, 1e-3);
    std::vector<double> x(5000);
    for (double& v : x) v = 1e9 + noise(rng);
    const std::size_t w = 200;
    const auto deviation = *rolling_std(x, w);
    double worst = 0.0;
    for (std::size_t i = w - 1; i < x.size(); ++i) {
        // The reference uses long double and two passes.
        long double sum = 0;
        for (std::size_t k = i + 1 - w; k <= i; ++k) sum += x[k];
        const long double mean = sum / w;
        long double ss = 0;
        for (std::size_t k = i + 1 - w; k <= i; ++k) ss += (x[k] - mean) * (x[k] - mean);
        const long double reference = std::sqrt(ss / (w - 1));
        worst =
            std::max(worst, static_cast<double>(std::fabs(deviation[i] - reference) / reference));
    }
    EXPECT_LT(worst, 1e-13);
}

TEST(RollingWindows, ConstantRunHasZeroDeviation) {
    std::vector<double> x(50, 0.1);
    // The six warm-up NaNs are skipped. The rest must be zero to within 1e-16, even though 0.1 is
    // not exact in binary.
    for (double v : *rolling_std(x, 7) | std::views::drop(6)) EXPECT_NEAR(v, 0.0, 1e-16);
}

TEST(RollingWindows, WindowsFarLongerThanTheSeriesAreAllNaN) {
    // Nothing may be sized by the window itself: 2^64 - 1 + 1 wraps to 0.
    const std::vector<double> x = {1, 2, 3};
    // 2^61 is far longer than the series without wrapping, while the maximum value exercises the
    // wrap.
    for (std::uint64_t w : {std::uint64_t{1} << 61, ~std::uint64_t{0}}) {
        for (const auto& out : {*rolling_mean(x, w), *rolling_std(x, w), *MovingAverage::sma(x, w),
                                *MovingAverage::ema(x, w), *MovingAverage::wma(x, w)}) {
            ASSERT_EQ(out.size(), 3u);
            for (double v : out) EXPECT_TRUE(std::isnan(v));
        }
    }
}

TEST(RollingWindows, ZeroWindowIsRefusedEvenForEmptyInput) {
    // A zero window is refused even on empty input. The rolling helpers and MovingAverage use
    // different message prefixes.
    EXPECT_EQ(rolling_mean({}, 0).error().message(), "computation error: window must be > 0");
    EXPECT_EQ(rolling_std({}, 0).error().message(), "computation error: window must be > 0");
    for (auto kind : {MovingAverageKind::Sma, MovingAverageKind::Ema, MovingAverageKind::Wma})
        EXPECT_EQ(MovingAverage::compute({}, 0, kind).error().message(),
                  "invalid parameter: window must be > 0");
    EXPECT_EQ(MovingAverage::wma({}, 0).error().message(), "invalid parameter: window must be > 0");
}

TEST(MovingAverages, SmaCarriesARunningSum) {
    const std::vector<double> x = {1, 2, 3, 4};
    const auto sma = *MovingAverage::sma(x, 2);
    EXPECT_TRUE(std::isnan(sma[0]));
    EXPECT_EQ(sma[1], 1.5);
    EXPECT_EQ(sma[3], 3.5);
    // The running sum keeps a NaN once it entered, unlike a per-window sum.
    const auto with_nan = *MovingAverage::sma(std::vector<double>{kNaN, 1, 2, 3}, 2);
    // The window {2,3} at position 3 holds no NaN, but the carried sum still does.
    EXPECT_TRUE(std::isnan(with_nan[3]));
}

TEST(MovingAverages, EmaSeedsWithTheFirstWindowMean) {
    const auto ema = *MovingAverage::ema(std::vector<double>{1, 2, 3}, 2);
    EXPECT_TRUE(std::isnan(ema[0]));
    // The seed is the mean of {1,2}. Then, with weight 2/(w+1) = 2/3, ema[2] = 3 * 2/3 + 1.5 / 3 =
    // 2.5.
    EXPECT_DOUBLE_EQ(ema[1], 1.5);
    EXPECT_DOUBLE_EQ(ema[2], 1.5 / 3 + 3 * 2.0 / 3);
}

TEST(MovingAverages, ShortInputIsAllNaN) {
    for (auto kind : {MovingAverageKind::Sma, MovingAverageKind::Ema, MovingAverageKind::Wma}) {
        // Input shorter than the window is not an error; every kind returns NaN at every position.
        const auto out = *MovingAverage::compute(std::vector<double>{1, 2}, 3, kind);
        ASSERT_EQ(out.size(), 2u);
        EXPECT_TRUE(std::isnan(out[0]) && std::isnan(out[1]));
    }
}

TEST(Returns, GuardsAndErrors) {
    EXPECT_EQ(compute_returns(std::vector<double>{1}, true).error().message(),
              "insufficient data: need at least 2 bars, got 1");
    // With the flag set, a zero start price gives 0 instead of a division by zero, a fall to 0
    // gives -inf and a sign change gives NaN, as log(p1/p0) would. Without the flag the return is
    // simple: 110/100 - 1 = 0.1.
    EXPECT_EQ(compute_returns(std::vector<double>{0, 5}, true)->at(0), 0.0);
    EXPECT_EQ(compute_returns(std::vector<double>{1, 0}, true)->at(0), -kInf);
    EXPECT_TRUE(std::isnan(compute_returns(std::vector<double>{1, -1}, true)->at(0)));
    EXPECT_DOUBLE_EQ(compute_returns(std::vector<double>{100, 110}, false)->at(0), 0.1);
}

}  // namespace
TEST(MovingAverageKind, NamedInAnyCaseOrRefusedWithTheName) {
    EXPECT_EQ(moving_average_kind_named("sma"), MovingAverageKind::Sma);
    EXPECT_EQ(moving_average_kind_named("EMA"), MovingAverageKind::Ema);
    EXPECT_EQ(moving_average_kind_named("Wma"), MovingAverageKind::Wma);
    // Matching ignores case but not whitespace, so "sma " is refused. The message repeats the name
    // exactly as given.
    for (const char* name : {"hull", "", "sma "}) {
        const auto refused = moving_average_kind_named(name);
        ASSERT_FALSE(refused.has_value()) << name;
        EXPECT_EQ(refused.error().message(), "unknown moving average kind: '" + std::string(name) +
                                                 "'. Expected 'sma', 'ema', or 'wma'");
    }
}

}  // namespace tarmelix::core
