#pragma once

// What the numerics core's rules share: when a divisor counts as zero, and the return that
// guards against one.
//
//     guarded_simple_return(100.0, 110.0)  ->  0.1
//     guarded_simple_return(0.0, 5.0)      ->  0.0   (not inf)

#include <cmath>

#include "tarmelix/common/nan.hpp"

namespace tarmelix::core {

// A divisor smaller than this in magnitude counts as zero: the ratio takes the rule's fallback
// (0 for most) instead of growing without bound. NaN is not small: it passes through.
inline constexpr double kZeroGuard = 1e-15;

inline bool counts_as_zero(double divisor) { return std::abs(divisor) < kZeroGuard; }

// The simple return from `from` to `to`, or 0 where `from` counts as zero.
inline double guarded_simple_return(double from, double to) {
    return counts_as_zero(from) ? 0.0 : (to - from) / from;
}

}  // namespace tarmelix::core
