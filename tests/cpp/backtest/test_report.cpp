#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <vector>

#include "tarmelix/backtest/report.hpp"

namespace tarmelix::backtest {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
const double sqrt252 = std::sqrt(252.0);

void expect_all_zero(const PerformanceReport& r) {
    for (double v :
         {r.total_return, r.annualized_return, r.sharpe_ratio, r.sortino_ratio, r.max_drawdown,
          r.win_rate, r.profit_factor, r.calmar_ratio, r.volatility, r.downside_deviation})
        EXPECT_EQ(v, 0.0);
    EXPECT_EQ(r.max_drawdown_duration, 0u);
    EXPECT_EQ(r.total_trades, 0u);
}

TEST(PerformanceReport, FewerThanTwoPointsGiveZeros) {
    expect_all_zero(PerformanceReport::from_equity_curve({}, ReportCalendar{}));
    expect_all_zero(PerformanceReport::from_equity_curve(std::vector{100.0}, ReportCalendar{}));
    // A single NaN point is still "nothing to measure", not NaN.
    expect_all_zero(PerformanceReport::from_equity_curve(std::vector{nan}, ReportCalendar{}));
}

TEST(PerformanceReport, FlatCurveHasNoRiskAndNoReturn) {
    const auto r =
        PerformanceReport::from_equity_curve(std::vector{100.0, 100.0, 100.0}, ReportCalendar{});
    EXPECT_EQ(r.total_return, 0.0);
    EXPECT_EQ(r.annualized_return, 0.0);
    EXPECT_FALSE(std::signbit(r.annualized_return));
    EXPECT_EQ(r.volatility, 0.0);
    EXPECT_EQ(r.sharpe_ratio, 0.0);  // no division by a zero deviation
    EXPECT_EQ(r.sortino_ratio, 0.0);
    EXPECT_EQ(r.max_drawdown, 0.0);
    EXPECT_EQ(r.max_drawdown_duration, 0u);
    EXPECT_EQ(r.calmar_ratio, 0.0);
}

TEST(PerformanceReport, MetricsOfASmallCurveByHand) {
    const std::vector<double> e{100.0, 110.0, 99.0, 104.5, 83.6};
    const auto r = PerformanceReport::from_equity_curve(e, ReportCalendar{});

    // Returns 0.1, -0.1, 0.0556, -0.2; population moments over the four of them.
    const double r1 = 0.1, r2 = -0.1, r3 = 5.5 / 99.0, r4 = -20.9 / 104.5;
    const double mean = (r1 + r2 + r3 + r4) / 4.0;
    const double var = ((r1 - mean) * (r1 - mean) + (r2 - mean) * (r2 - mean) +
                        (r3 - mean) * (r3 - mean) + (r4 - mean) * (r4 - mean)) /
                       4.0;
    // Downside: the two negative returns around their own mean (-0.15), i.e. a spread of 0.05.
    const double downside = 0.05 * sqrt252;

    EXPECT_NEAR(r.total_return, -0.164, 1e-12);
    EXPECT_NEAR(r.annualized_return, std::pow(0.836, 252.0 / 5.0) - 1.0, 1e-12);
    EXPECT_NEAR(r.volatility, std::sqrt(var) * sqrt252, 1e-12);
    EXPECT_NEAR(r.sharpe_ratio, (mean * 252.0 - 0.05) / (std::sqrt(var) * sqrt252), 1e-9);
    EXPECT_NEAR(r.downside_deviation, downside, 1e-12);
    EXPECT_NEAR(r.sortino_ratio, (mean * 252.0 - 0.05) / downside, 1e-9);
    // Peak 110, trough 83.6; below the peak from 99 onwards: three points.
    EXPECT_NEAR(r.max_drawdown, 26.4 / 110.0, 1e-12);
    EXPECT_EQ(r.max_drawdown_duration, 3u);
    EXPECT_NEAR(r.calmar_ratio, r.annualized_return / r.max_drawdown, 1e-12);
}

TEST(PerformanceReport, OnlyPositiveReturnsHaveNoDownside) {
    const auto r = PerformanceReport::from_equity_curve(std::vector{100.0, 101.0, 103.0},
                                                        ReportCalendar{.risk_free_rate = 0.0});
    EXPECT_EQ(r.downside_deviation, 0.0);
    EXPECT_EQ(r.sortino_ratio, 0.0);
    EXPECT_GT(r.sharpe_ratio, 0.0);
}

struct DrawdownCase {
    const char* name;
    std::vector<double> equity;
    double deepest;
    std::uint64_t longest;
};

class DrawdownCounting : public ::testing::TestWithParam<DrawdownCase> {};

TEST_P(DrawdownCounting, DeepestFallAndLongestRunBelowPeak) {
    const DrawdownCase& c = GetParam();
    const auto r = PerformanceReport::from_equity_curve(c.equity, ReportCalendar{});
    EXPECT_DOUBLE_EQ(r.max_drawdown, c.deepest);
    EXPECT_EQ(r.max_drawdown_duration, c.longest);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DrawdownCounting,
    ::testing::Values(
        DrawdownCase{"rising", {1, 2, 3, 4}, 0.0, 0},
        DrawdownCase{"one_dip_recovered_by_a_new_high", {100, 90, 80, 120, 110}, 0.2, 2},
        // Coming back exactly to the peak is not a new high: the run goes on.
        DrawdownCase{"back_to_peak_continues_the_run", {100, 90, 100, 95, 101}, 0.1, 2},
        DrawdownCase{"longest_run_not_the_deepest", {100, 50, 200, 190, 190, 190, 250}, 0.5, 3},
        DrawdownCase{"never_recovers", {100, 99, 98, 97}, 0.03, 3},
        // A NaN point neither moves the peak nor counts as a fall, nor extends the run.
        DrawdownCase{"nan_point_skipped", {100, nan, 80, 100}, 0.2, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// A loss compounds towards -100 % at most: -50 % over half a year (504 points) annualises
// to sqrt(0.5) - 1, not to -125 %.
TEST(PerformanceReport, AnnualisedLossStaysAboveMinusOne) {
    std::vector<double> half_year(504);
    for (std::size_t i = 0; i < half_year.size(); ++i)
        half_year[i] = 100.0 - 50.0 * static_cast<double>(i) / 503.0;
    const auto r = PerformanceReport::from_equity_curve(half_year, ReportCalendar{});
    EXPECT_DOUBLE_EQ(r.total_return, -0.5);
    EXPECT_NEAR(r.annualized_return, std::sqrt(0.5) - 1.0, 1e-12);
    EXPECT_NEAR(r.calmar_ratio, (std::sqrt(0.5) - 1.0) / 0.5, 1e-12);

    struct {
        std::vector<double> equity;
        double annualized;
    } wipeouts[] = {
        {{100.0, 0.0}, -1.0},
        {{100.0, -30.0}, -1.0},
        {{100.0, 50.0}, std::pow(0.5, 126.0) - 1.0},
        {{100.0, 150.0}, std::pow(1.5, 126.0) - 1.0},
    };
    for (const auto& w : wipeouts) {
        const auto wr = PerformanceReport::from_equity_curve(w.equity, ReportCalendar{});
        EXPECT_DOUBLE_EQ(wr.annualized_return, w.annualized) << w.equity[1];
        EXPECT_GE(wr.annualized_return, -1.0);
    }
}

// A curve with an unknown point has unknown ratios, not the 0.0 of a flat curve: a zero start
// (every return 0 / 0), a NaN point inside, or NaN from some point on (a NaN price on the bar of
// a buy). The drawdown skips unknown points.
TEST(PerformanceReport, UnknownPointsGiveUnknownRatios) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        std::vector<double> equity;
        double max_drawdown;
    } cases[] = {
        {{0.0, 0.0}, 0.0},
        {{100.0, 90.0, nan, 95.0}, 0.1},
        {{100.0, 100.0, nan, nan}, 0.0},
    };
    for (const auto& c : cases) {
        const auto r = PerformanceReport::from_equity_curve(c.equity, ReportCalendar{});
        EXPECT_TRUE(std::isnan(r.sharpe_ratio)) << c.equity[1];
        EXPECT_TRUE(std::isnan(r.sortino_ratio)) << c.equity[1];
        EXPECT_TRUE(std::isnan(r.calmar_ratio)) << c.equity[1];
        EXPECT_EQ(r.max_drawdown, c.max_drawdown) << c.equity[1];
    }
    const auto zero_start =
        PerformanceReport::from_equity_curve(std::vector{0.0, 0.0}, ReportCalendar{});
    EXPECT_TRUE(std::isnan(zero_start.total_return));
    EXPECT_TRUE(std::isnan(zero_start.annualized_return));
    // A flat curve is known: its ratios are 0.
    const auto flat =
        PerformanceReport::from_equity_curve(std::vector{100.0, 100.0, 100.0}, ReportCalendar{});
    EXPECT_EQ(flat.sharpe_ratio, 0.0);
    EXPECT_EQ(flat.sortino_ratio, 0.0);
    EXPECT_EQ(flat.calmar_ratio, 0.0);
}

// Hourly bars scale by their own calendar: the volatility by the root of the periods, the
// Sharpe ratio's mean return by the periods, against the annual rate given.
TEST(PerformanceReport, CalendarSetsTheAnnualisation) {
    const std::vector<double> e{100.0, 101.0, 100.5, 102.0, 101.0};
    const auto daily = PerformanceReport::from_equity_curve(e, ReportCalendar{});
    const ReportCalendar hours{.periods_per_year = 252.0 * 24.0, .risk_free_rate = 0.02};
    const auto hourly = PerformanceReport::from_equity_curve(e, hours);
    EXPECT_DOUBLE_EQ(hourly.volatility, daily.volatility * std::sqrt(24.0));
    EXPECT_EQ(hourly.total_return, daily.total_return);
    EXPECT_EQ(hourly.max_drawdown, daily.max_drawdown);
    const double returns[] = {0.01, -0.5 / 101.0, 1.5 / 100.5, -1.0 / 102.0};
    const double mean = (returns[0] + returns[1] + returns[2] + returns[3]) / 4.0;
    EXPECT_DOUBLE_EQ(hourly.sharpe_ratio, (mean * 6048.0 - 0.02) / hourly.volatility);
    EXPECT_DOUBLE_EQ(hourly.annualized_return,
                     std::pow(1.0 + hourly.total_return, 6048.0 / 5.0) - 1.0);
}

// Curves reported two at a time give each curve's own report, bit for bit, whatever the
// points: NaNs, infinities, zeros, negatives, ties with the peak; a NaN first point and curves
// of other lengths take the one-curve path.
TEST(PerformanceReport, SideBySideReportsAreEachCurvesOwn) {
    std::mt19937_64 random(5);
    const double specials[] = {nan,  std::numeric_limits<double>::infinity(), -1.0, 0.0, -0.0,
                               100.0};
    auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
    for (int trial = 0; trial < 2000; ++trial) {
        std::vector<std::vector<double>> curves(5);
        const std::size_t length = 2 + random() % 30;
        for (auto& curve : curves) {
            curve.resize(trial % 7 == 0 && &curve == &curves[3] ? length + 1 : length);
            for (double& x : curve)
                x = random() % 5 == 0 ? specials[random() % 6]
                                      : 100.0 + static_cast<double>(random() % 21) - 10.0;
        }
        const std::vector<std::span<const double>> views(curves.begin(), curves.end());
        std::vector<PerformanceReport> reports(curves.size());
        PerformanceReport::from_equity_curves(views, ReportCalendar{}, reports);
        for (std::size_t j = 0; j < curves.size(); ++j) {
            const PerformanceReport one =
                PerformanceReport::from_equity_curve(curves[j], ReportCalendar{});
            const PerformanceReport& two = reports[j];
            for (auto field :
                 {&PerformanceReport::total_return, &PerformanceReport::annualized_return,
                  &PerformanceReport::sharpe_ratio, &PerformanceReport::sortino_ratio,
                  &PerformanceReport::max_drawdown, &PerformanceReport::calmar_ratio,
                  &PerformanceReport::volatility, &PerformanceReport::downside_deviation})
                ASSERT_EQ(bits(one.*field), bits(two.*field))
                    << "trial " << trial << ", curve " << j;
            ASSERT_EQ(one.max_drawdown_duration, two.max_drawdown_duration) << trial;
        }
    }
}

}  // namespace
}  // namespace tarmelix::backtest
