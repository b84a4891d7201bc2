#pragma once

// Kelly criterion position sizing.

#include <expected>
#include <string>

#include "tarmelix/core/argument_error.hpp"
#include "tarmelix/core/risk_error.hpp"

namespace tarmelix::core {

struct KellyPosition {
    std::string method;  // always "kelly_criterion"
    double dollar_amount;
    double shares;
    double fraction;
    double risk_amount;
};

struct KellyCriterion {
    // fraction * (p - (1 - p) / b) with b = avg_win / avg_loss, clamped to [0, 1] (NaN stays).
    static std::expected<double, RiskError> compute_fraction(double win_rate, double avg_win,
                                                             double avg_loss, double fraction);

    static std::expected<KellyPosition, RiskError> compute_position(double capital, double win_rate,
                                                                    double avg_win, double avg_loss,
                                                                    double fraction, double price);
};

// Full Kelly fraction for a win rate and a win/loss payoff ratio, with the argument checks of
// the Python function (bare messages, no category prefix).
std::expected<double, ArgumentError> kelly_fraction_for_payoff(double win_rate,
                                                               double payoff_ratio);

}  // namespace tarmelix::core
