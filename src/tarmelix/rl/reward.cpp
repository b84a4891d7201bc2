/*
 * Implements the reward functions that score a trading step, and the lookup between reward kinds,
 * names and instances. Each function's compute returns its number with named components and its
 * kind; value returns the same number alone. Both work from the portfolio value before and after
 * the step, and the risk-adjusted kind also reads the return history. step_return is shared with
 * the price series, so its kTiny guard also shapes the observation's returns. make_reward_function
 * builds each kind with its standard parameters and falls back to PnL.
 */
#include "tarmelix/rl/reward.hpp"

#include <algorithm>
#include <cmath>

#include "tarmelix/common/number_text.hpp"
#include "tarmelix/rl/numeric.hpp"

namespace tarmelix::rl {
namespace {

// Population volatility of the last `window` entries, floored at the guard so it can divide.
double recent_volatility(std::span<const double> history, std::uint64_t window) {
    // Fewer than two entries give volatility 1.0, so early steps score their plain return.
    if (history.size() < 2) return 1.0;
    // Example: history 0, 0.1 with window 20 uses both entries, so the mean is 0.05 and the
    // volatility is 0.05.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(window, history.size()));
    const std::span<const double> recent = history.last(n);
    double sum = 0.0;
    for (double x : recent) sum += x;
    const double mean = sum / static_cast<double>(n);
    double squares = 0.0;
    for (double x : recent) squares += (x - mean) * (x - mean);
    const double vol = std::sqrt(squares / static_cast<double>(n));
    // NaN (an empty selection, or NaN entries) falls to the floor as well.
    return vol >= kTiny ? vol : kTiny;
}

// The risk-free rate is not subtracted here; only compute's sharpe_raw component subtracts it and
// applies the scale.
double risk_adjusted_value(double ret, double vol) { return vol > kTiny ? ret / vol : 0.0; }

double log_return(double prev_value, double curr_value) {
    // A current value of 0 gives -inf and a negative one gives NaN from the log.
    return prev_value > kTiny ? std::log(curr_value / prev_value) : 0.0;
}

}  // namespace

// This also builds PriceSeries returns; a previous value at or below kTiny gives 0.0 instead of
// dividing.
double step_return(double prev_value, double curr_value) {
    return prev_value > kTiny ? (curr_value - prev_value) / prev_value : 0.0;
}

Reward Reward::risk_adjusted(double ret, double vol) {
    return {{{"return", ret}, {"volatility", vol}},
            risk_adjusted_value(ret, vol),
            RewardKind::RiskAdjusted};
}

std::string PnLReward::describe() const { return "PnLReward"; }

Reward PnLReward::compute(Action, std::span<const double>, double prev_value, double curr_value,
                          double, double) const {
    // The history and rates are ignored: the reward is the absolute change in value, so 1000 to
    // 1012 gives 12.
    return {{}, value({}, prev_value, curr_value, 0.0), RewardKind::PnL};
}

double PnLReward::value(std::span<const double>, double prev_value, double curr_value,
                        double) const {
    return curr_value - prev_value;
}

std::string LogReturnReward::describe() const { return "LogReturnReward"; }

Reward LogReturnReward::compute(Action, std::span<const double>, double prev_value,
                                double curr_value, double, double) const {
    return {{}, log_return(prev_value, curr_value), RewardKind::LogReturn};
}

double LogReturnReward::value(std::span<const double>, double prev_value, double curr_value,
                              double) const {
    return log_return(prev_value, curr_value);
}

RiskAdjustedReward RiskAdjustedReward::standard() {
    return RiskAdjustedReward(20, kStepRiskFree, 100.0);
}

std::string RiskAdjustedReward::describe() const {
    return "RiskAdjustedReward { window: " + std::to_string(window_) +
           ", risk_free_rate: " + common::shortest_text(risk_free_rate_) +
           ", scale: " + common::shortest_text(scale_) + " }";
}

Reward RiskAdjustedReward::compute(Action, std::span<const double> history, double prev_value,
                                   double curr_value, double, double risk_free) const {
    const double ret = step_return(prev_value, curr_value);
    const double vol = recent_volatility(history, window_);
    Reward reward = Reward::risk_adjusted(ret, vol);
    // sharpe_raw is an extra component; the reward's value stays ret / vol. Example: ret 0.01, vol
    // 0.02, risk-free 0.0001 and scale 100 give sharpe_raw 49.5.
    reward.components.emplace("sharpe_raw", (ret - risk_free) / vol * scale_);
    return reward;
}

double RiskAdjustedReward::value(std::span<const double> history, double prev_value,
                                 double curr_value, double) const {
    return risk_adjusted_value(step_return(prev_value, curr_value),
                               recent_volatility(history, window_));
}

DifferentialSharpeReward DifferentialSharpeReward::standard() {
    return DifferentialSharpeReward(0.005, 0.005, 0.0, 0.0, 1);
}

std::string DifferentialSharpeReward::describe() const {
    return "DifferentialSharpeReward { eta_a: " + common::shortest_text(eta_a_) +
           ", eta_b: " + common::shortest_text(eta_b_) + ", a: " + common::shortest_text(a_) +
           ", b: " + common::shortest_text(b_) + ", t: " + std::to_string(t_) + " }";
}

Reward DifferentialSharpeReward::compute(Action, std::span<const double>, double prev_value,
                                         double curr_value, double, double) const {
    const auto [first, second] = moments(prev_value, curr_value);
    return {{{"a", first}, {"b", second}}, value_of(first, second), RewardKind::DifferentialSharpe};
}

double DifferentialSharpeReward::value(std::span<const double>, double prev_value,
                                       double curr_value, double) const {
    const auto [first, second] = moments(prev_value, curr_value);
    return value_of(first, second);
}

std::pair<double, double> DifferentialSharpeReward::moments(double prev_value,
                                                            double curr_value) const {
    const double r = step_return(prev_value, curr_value);
    // This applies one update of the stored a and b by the step's return; the method is const, so
    // the stored moments themselves never change.
    return {eta_a_ * r + a_, eta_b_ * r * r + b_};
}

double DifferentialSharpeReward::value_of(double first, double second) const {
    const double t = static_cast<double>(t_);
    // Early steps (t of 0 or 1) are not amplified: the damping never drops below 1.
    const double damping = std::max(t * t * t, 1.0);
    // With the standard parameters (a and b 0, t 1) and a return of 0.02, first is 0.0001 and
    // second is 0.000002, giving about 0.0707.
    return second > kTiny ? first / std::sqrt(second) / damping : 0.0;
}

std::optional<RewardKind> reward_kind_named(std::string_view name) {
    for (const auto& [known, kind] : kRewardKindNames)
        if (known == name) return kind;
    return std::nullopt;
}

std::string_view reward_kind_name(RewardKind kind) {
    for (const auto& [name, known] : kRewardKindNames)
        if (known == kind) return name;
    // A kind missing from the table reads as the table's first name.
    return kRewardKindNames[0].first;
}

std::unique_ptr<RewardFunction> make_reward_function(RewardKind kind) {
    switch (kind) {
        case RewardKind::LogReturn:
            return std::make_unique<LogReturnReward>();
        case RewardKind::RiskAdjusted:
            return std::make_unique<RiskAdjustedReward>(RiskAdjustedReward::standard());
        case RewardKind::DifferentialSharpe:
            return std::make_unique<DifferentialSharpeReward>(DifferentialSharpeReward::standard());
        case RewardKind::PnL:
            break;
    }
    // PnL, and any value outside the listed cases, falls through to PnLReward.
    return std::make_unique<PnLReward>();
}

}  // namespace tarmelix::rl
