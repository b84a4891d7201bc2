#pragma once

// Learning-rate schedules: how the base rate changes with the training step.

#include <cstdint>
#include <variant>

namespace tarmelix::dl {

namespace schedule {

struct Constant {};

// Multiply by gamma once every step_size steps.
struct StepDecay {
    std::uint64_t step_size = 0;
    double gamma = 0.0;
};

// Multiply by gamma at every step.
struct Exponential {
    double gamma = 0.0;
};

// Half-cosine from the base rate down to min_factor x base over t_max steps, then restart.
struct CosineAnnealing {
    std::uint64_t t_max = 0;
    double min_factor = 0.0;
};

// Reduce-on-plateau is driven by a validation metric, which a step count cannot see; the rate
// stays at the base rate and the settings are kept for the training loop.
struct Plateau {
    std::uint64_t patience = 0;
    double factor = 0.0;
};

// Linear ramp over warmup_steps, then a half-cosine down to zero at total_steps.
struct WarmupCosine {
    std::uint64_t warmup_steps = 0;
    std::uint64_t total_steps = 0;
};

// One triangle: up from zero to the base rate over half the cycle, back down over the rest.
struct Triangular {
    double peak_factor = 0.0;  // kept for the record; the rate does not read it
    std::uint64_t cycle_steps = 0;
};

}  // namespace schedule

// Alternatives in tag order (0 to 6).
using LrSchedule = std::variant<schedule::Constant, schedule::StepDecay, schedule::Exponential,
                                schedule::CosineAnnealing, schedule::Plateau,
                                schedule::WarmupCosine, schedule::Triangular>;

// The rate at `step` for base rate `base`. Never fails; degenerate schedules get a defined,
// finite answer instead of a division by zero:
//  - StepDecay with step_size 0 and CosineAnnealing with t_max 0 have no period: base rate.
//  - StepDecay / Exponential take the whole 64-bit exponent (square-and-multiply), so huge
//    exponents give the limit of gamma^k rather than the power of a truncated exponent.
//  - WarmupCosine with total_steps <= warmup_steps: once warm-up ends the cosine is over, 0.
//  - Triangular: a cycle shorter than 2 steps has no ramp, base rate; past the end of the
//    cycle the rate stays at the cycle's end value, 0.
double learning_rate_at(const LrSchedule& schedule, double base, std::uint64_t step);

// gamma^exponent by square-and-multiply over the bits of the exponent.
double integer_power(double gamma, std::uint64_t exponent);

}  // namespace tarmelix::dl
