#pragma once

// What the trading environment and its rewards share: the guard on divisions by prices and
// portfolio values, and the risk-free rate a step earns.

namespace tarmelix::rl {

// Divisions by prices and portfolio values are guarded by this strict threshold (values at or
// below it, NaN included, do not divide).
inline constexpr double kTiny = 1e-10;

// 2 % a year over 252 trading days.
inline constexpr double kStepRiskFree = 0.02 / 252.0;

}  // namespace tarmelix::rl
