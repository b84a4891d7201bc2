#pragma once

// The per-thread random source of exploration. It is seeded from operating-system entropy on
// first use in a thread and reseeded periodically; callers cannot seed it, by design.

#include <cstdint>

namespace tarmelix::rl::random {

// Uniform in [0, 1) with 53 random bits.
double unit();

// Uniform over 0 .. n - 1, every value equally likely; 0 when n is 0.
std::uint64_t below(std::uint64_t n);

}  // namespace tarmelix::rl::random
