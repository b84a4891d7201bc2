// FIXED TEXTS: the messages, representations and log events written here are compared byte for
// byte by callers and tests; do not reword them.

#include "tarmelix/core/kelly.hpp"

#include <cmath>

#include "tarmelix/common/number_text.hpp"
#include "tarmelix/core/numeric.hpp"

namespace tarmelix::core {
namespace {

bool is_probability(double p) { return p >= 0.0 && p <= 1.0; }  // false for NaN

std::string win_rate_complaint(double win_rate) {
    return "win_rate must be in [0, 1], got " + common::shortest_text(win_rate);
}

}  // namespace

// Example: win_rate 0.6, avg_win 2, avg_loss 1 and fraction 0.5 give b = 2 and kelly = 0.6 - 0.4/2
// = 0.4, so the result is 0.2.
std::expected<double, RiskError> KellyCriterion::compute_fraction(double win_rate, double avg_win,
                                                                  double avg_loss,
                                                                  double fraction) {
    if (!is_probability(win_rate))
        return std::unexpected(RiskError::invalid_parameter(win_rate_complaint(win_rate)));
    // The comparisons below are false for NaN, so a NaN passes and propagates.
    if (avg_win < 0.0) return std::unexpected(RiskError::negative_value("avg_win"));
    if (avg_loss <= 0.0)
        return std::unexpected(RiskError::invalid_parameter("avg_loss must be > 0"));
    // A NaN fraction fails both comparisons, so it is accepted here.
    if (fraction <= 0.0 || fraction > 1.0) {
        return std::unexpected(RiskError::invalid_parameter("fraction must be in (0, 1], got " +
                                                            common::shortest_text(fraction)));
    }
    const double b = avg_win / avg_loss;
    const double kelly = win_rate - (1.0 - win_rate) / b;
    double result = fraction * kelly;
    // A negative edge means no position, so it is clamped to 0. A NaN result is left as it is,
    // because both comparisons are false.
    if (result < 0.0) result = 0.0;
    if (result > 1.0) result = 1.0;
    return result;
}

// Example: capital 10000 with a fraction of 0.2 gives 2000 dollars, which is 40 shares at price
// 50. With win_rate 0.6 the risk_amount is 2000 * 0.4 = 800. A price at or below kZeroGuard gives
// 0 shares.
std::expected<KellyPosition, RiskError> KellyCriterion::compute_position(
    double capital, double win_rate, double avg_win, double avg_loss, double fraction,
    double price) {
    auto f = compute_fraction(win_rate, avg_win, avg_loss, fraction);
    if (!f) return std::unexpected(f.error());
    const double dollar_amount = capital * *f;
    return KellyPosition{
        .method = "kelly_criterion",
        .dollar_amount = dollar_amount,
        .shares = price > kZeroGuard ? dollar_amount / price : 0.0,
        .fraction = *f,
        .risk_amount = dollar_amount * (1.0 - win_rate),
    };
}

// The payoff_ratio is passed as avg_win with avg_loss 1, so b equals payoff_ratio, and the
// fraction 1.0 means full Kelly. These checks run first so that their messages stay bare.
std::expected<double, ArgumentError> kelly_fraction_for_payoff(double win_rate,
                                                               double payoff_ratio) {
    if (!is_probability(win_rate))
        return std::unexpected(ArgumentError::refused(win_rate_complaint(win_rate)));
    if (payoff_ratio <= 0.0)
        return std::unexpected(ArgumentError::refused("payoff_ratio must be > 0"));
    auto f = KellyCriterion::compute_fraction(win_rate, payoff_ratio, 1.0, 1.0);
    // Any other refusal from compute_fraction is passed on with its message text unchanged.
    if (!f) return std::unexpected(ArgumentError::refused(f.error().message()));
    return *f;
}

}  // namespace tarmelix::core
