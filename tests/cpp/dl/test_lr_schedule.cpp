/*
 * Checks learning_rate_at for every schedule kind against hand-computed rates in a parameterized
 * table. It also checks integer_power against repeated multiplication, and that a NaN base rate
 * propagates. Each table row is one named test case. The steps include 0, cycle boundaries, values
 * past 2^32 and the uint64 maximum, so overflowing or truncated step arithmetic would show up as a
 * wrong or non-finite rate.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tarmelix/dl/lr_schedule.hpp"

namespace tarmelix::dl {
namespace {

using namespace schedule;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kTwo32 = std::uint64_t{1} << 32;

struct Case {
    std::string name;
    LrSchedule schedule;
    double base;
    std::uint64_t step;
    double expected;
};

class ScheduleRate : public ::testing::TestWithParam<Case> {};

TEST_P(ScheduleRate, MatchesHandComputedRate) {
    const Case& c = GetParam();
    const double rate = learning_rate_at(c.schedule, c.base, c.step);
    // Every listed rate must be finite, so no schedule may produce inf or NaN at these steps.
    EXPECT_TRUE(std::isfinite(rate));
    // EXPECT_DOUBLE_EQ allows a few ulps, so an expectation such as 0.1 * (0.9 * 0.9) need not
    // match the order of operations exactly.
    EXPECT_DOUBLE_EQ(rate, c.expected);
}

std::vector<Case> cases() {
    // Worked rows: StepDecay{10,0.5} at step 25 gives 0.1 * 0.5^2 = 0.025. CosineAnnealing{10,0.1}
    // at step 5 gives 0.2 + (2 - 0.2) * 0.5 * (1 + cos(pi/2)) = 1.1. WarmupCosine{10,110} ramps to
    // 0.5 * 4/10 = 0.2 at step 4 and is halfway through its 100 cosine steps at step 60.
    // 0.5^(2^32+3) underflows to 0. Exponential{-1} at an odd step gives -0.1.
    return {
        {"constant", Constant{}, 0.1, 12345, 0.1},
        {"plateau_ignores_its_settings", Plateau{5, 0.5}, 0.1, kMax, 0.1},

        {"step_decay_first_period", StepDecay{10, 0.5}, 0.1, 9, 0.1},
        {"step_decay_second_period", StepDecay{10, 0.5}, 0.1, 10, 0.05},
        {"step_decay_third_period", StepDecay{10, 0.5}, 0.1, 25, 0.025},
        {"step_decay_zero_step_size_keeps_base", StepDecay{0, 0.5}, 0.1, 7, 0.1},
        // A 32-bit truncation of 2^32 + 3 would leave 0.5^3.
        {"step_decay_exponent_not_truncated", StepDecay{1, 0.5}, 0.1, kTwo32 + 3, 0.0},

        {"exponential_step_zero", Exponential{0.9}, 0.1, 0, 0.1},
        {"exponential_decays", Exponential{0.9}, 0.1, 2, 0.1 * (0.9 * 0.9)},
        {"exponential_grows", Exponential{2.0}, 0.1, 3, 0.8},
        {"exponential_negative_gamma_parity", Exponential{-1.0}, 0.1, kTwo32 + 1, -0.1},
        {"exponential_gamma_one_any_step", Exponential{1.0}, 0.1, kMax, 0.1},

        {"cosine_start", CosineAnnealing{4, 0.0}, 1.0, 0, 1.0},
        {"cosine_quarter", CosineAnnealing{4, 0.0}, 1.0, 1, 0.85355339059327373},
        {"cosine_half", CosineAnnealing{4, 0.0}, 1.0, 2, 0.5},
        {"cosine_three_quarters", CosineAnnealing{4, 0.0}, 1.0, 3, 0.14644660940672627},
        {"cosine_restart", CosineAnnealing{4, 0.0}, 1.0, 4, 1.0},
        {"cosine_second_cycle", CosineAnnealing{4, 0.0}, 1.0, 6, 0.5},
        {"cosine_floor_fraction", CosineAnnealing{10, 0.1}, 2.0, 5, 1.1},
        {"cosine_zero_t_max_keeps_base", CosineAnnealing{0, 0.5}, 0.1, 7, 0.1},

        {"warmup_start", WarmupCosine{10, 110}, 1.0, 0, 0.0},
        {"warmup_ramp", WarmupCosine{10, 110}, 0.5, 4, 0.2},
        {"warmup_ramp_end", WarmupCosine{10, 110}, 1.0, 9, 0.9},
        {"warmup_peak", WarmupCosine{10, 110}, 1.0, 10, 1.0},
        {"warmup_cosine_middle", WarmupCosine{10, 110}, 1.0, 60, 0.5},
        {"warmup_cosine_end", WarmupCosine{10, 110}, 1.0, 110, 0.0},
        {"warmup_cosine_stays_at_zero", WarmupCosine{10, 110}, 1.0, 5000, 0.0},
        {"warmup_equal_total_ramp", WarmupCosine{10, 10}, 1.0, 5, 0.5},
        {"warmup_equal_total_at_end", WarmupCosine{10, 10}, 1.0, 10, 0.0},
        {"warmup_total_below_warmup_ramp", WarmupCosine{10, 4}, 1.0, 5, 0.5},
        {"warmup_total_below_warmup_after", WarmupCosine{10, 4}, 1.0, 10, 0.0},
        {"warmup_total_below_warmup_later", WarmupCosine{10, 4}, 1.0, 20, 0.0},
        {"warmup_none", WarmupCosine{0, 100}, 1.0, 0, 1.0},
        {"warmup_all_zero", WarmupCosine{0, 0}, 1.0, 0, 0.0},

        {"triangular_start", Triangular{3.0, 10}, 1.0, 0, 0.0},
        {"triangular_rising", Triangular{3.0, 10}, 1.0, 2, 0.4},
        {"triangular_peak", Triangular{3.0, 10}, 1.0, 5, 1.0},
        {"triangular_falling", Triangular{3.0, 10}, 1.0, 7, 0.6},
        {"triangular_end", Triangular{3.0, 10}, 1.0, 10, 0.0},
        {"triangular_past_end_stays_at_zero", Triangular{3.0, 10}, 1.0, 15, 0.0},
        {"triangular_odd_cycle_follows_formula", Triangular{3.0, 5}, 1.0, 2, 1.5},
        {"triangular_one_step_cycle_keeps_base", Triangular{3.0, 1}, 0.1, 0, 0.1},
        {"triangular_zero_cycle_keeps_base", Triangular{3.0, 0}, 0.1, 9, 0.1},
    };
}

// Each row's name becomes its test name, so the names must stay unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(AllSchedules, ScheduleRate, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

TEST(IntegerPower, AgreesWithRepeatedMultiplication) {
    for (double gamma : {0.9, 0.95, 1.1, -0.7, 0.3333}) {
        double product = 1.0;
        for (std::uint64_t k = 0; k <= 64; ++k) {
            // Square-and-multiply rounds differently from the naive product only in the last
            // bits; a few ulps is the agreement we want.
            EXPECT_NEAR(integer_power(gamma, k), product, 1e-14 * std::fabs(product) + 1e-300)
                << gamma << "^" << k;
            product *= gamma;
        }
    }
    // Exact powers of two, and 0^0 = 1, must come out exactly.
    EXPECT_EQ(integer_power(2.0, 10), 1024.0);
    EXPECT_EQ(integer_power(0.0, 0), 1.0);
}

TEST(Schedules, NaNBaseRatePropagates) {
    // A NaN base survives both the cosine path and the triangular past-end path, where a finite
    // base would give a floor or zero.
    EXPECT_TRUE(std::isnan(learning_rate_at(CosineAnnealing{100, 1e-6}, std::nan(""), 50)));
    EXPECT_TRUE(std::isnan(learning_rate_at(Triangular{0.0, 10}, std::nan(""), 15)));
}

}  // namespace
}  // namespace tarmelix::dl
