/*
 * Evaluates each learning-rate schedule at a training step by visiting the variant with one lambda
 * per alternative. It also supplies the exact integer power used by the two decaying schedules.
 */
#include "tarmelix/dl/lr_schedule.hpp"

#include <algorithm>
#include <cmath>

namespace tarmelix::dl {

namespace {

constexpr double kPi = 3.141592653589793;

// Merges the lambdas' call operators into one visitor for std::visit.
template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};

}  // namespace

// For exponent 5 (binary 101), result starts at gamma, factor becomes gamma^2 and then gamma^4,
// and the last bit makes result gamma^5. An exponent of 0 returns 1.0.
double integer_power(double gamma, std::uint64_t exponent) {
    double result = 1.0;
    double factor = gamma;
    while (true) {
        if (exponent & 1) result *= factor;
        exponent >>= 1;
        if (exponent == 0) break;
        factor *= factor;
    }
    return result;
}

double learning_rate_at(const LrSchedule& schedule, double base, std::uint64_t step) {
    using namespace schedule;
    return std::visit(
        Overloaded{
            [&](const Constant&) { return base; },
            [&](const Plateau&) { return base; },
            [&](const StepDecay& s) {
                if (s.step_size == 0) return base;
                return base * integer_power(s.gamma, step / s.step_size);
            },
            [&](const Exponential& s) { return base * integer_power(s.gamma, step); },
            [&](const CosineAnnealing& s) {
                if (s.t_max == 0) return base;
                const std::uint64_t t = step % s.t_max;
                const double m = s.min_factor;
                const double angle = kPi * static_cast<double>(t) / static_cast<double>(s.t_max);
                // With t_max 100 and min_factor 0, step 50 gives angle pi/2 and a rate of base x
                // 0.5. Step 100 wraps to t = 0 and the full base rate.
                return base * (m + (1.0 - m) * 0.5 * (1.0 + std::cos(angle)));
            },
            [&](const WarmupCosine& s) {
                const std::uint64_t w = s.warmup_steps;
                // A warm-up of 0 never enters this branch, so w is never a zero divisor.
                if (step < w) return base * static_cast<double>(step) / static_cast<double>(w);
                double progress = 1.0;
                if (s.total_steps > w) {
                    progress =
                        static_cast<double>(step - w) / static_cast<double>(s.total_steps - w);
                    progress = std::min(progress, 1.0);
                }
                return base * 0.5 * (1.0 + std::cos(kPi * progress));
            },
            [&](const Triangular& s) {
                const std::uint64_t half = s.cycle_steps / 2;
                if (half == 0) return base;
                // Multiplying instead of returning a literal keeps base's sign, so a negative base
                // gives -0.0.
                if (step >= s.cycle_steps) return 0.0 * base;
                const std::uint64_t distance = step < half ? step : s.cycle_steps - step;
                return base * static_cast<double>(distance) / static_cast<double>(half);
            },
        },
        schedule);
}

}  // namespace tarmelix::dl
