#pragma once

// Reward functions: how one environment step becomes the scalar a learning agent sees. The
// environment owns exactly one, chosen by `RewardKind` when it is configured.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "tarmelix/rl/action.hpp"

namespace tarmelix::rl {

// Value 3 has no name: an environment configured with it uses the profit-and-loss reward, and
// no `Reward` ever carries it.
enum class RewardKind : std::uint8_t {
    PnL = 0,
    LogReturn = 1,
    RiskAdjusted = 2,
    DifferentialSharpe = 4,
};

struct Reward {
    // Intermediate quantities under fixed keys; empty for the two simple rewards.
    std::map<std::string, double, std::less<>> components;
    double value = 0.0;
    RewardKind kind = RewardKind::PnL;

    // The volatility-adjusted record: {"return", "volatility"}, value ret / vol when the
    // volatility is above 1e-10 (strictly), else 0.0.
    static Reward risk_adjusted(double ret, double vol);
};

class RewardFunction {
  public:
    virtual ~RewardFunction() = default;

    // The type name, followed by the fields and their values for the parameterised kinds.
    virtual std::string describe() const = 0;

    // `history` already holds the entry of the new state. `action` and `position` are passed
    // for reward kinds that want them; none of the current ones reads them.
    virtual Reward compute(Action action, std::span<const double> history, double prev_value,
                           double curr_value, double position, double risk_free) const = 0;

    // The `value` of `compute`'s record alone, for callers that step many environments and
    // read nothing else: no record, no allocation.
    virtual double value(std::span<const double> history, double prev_value, double curr_value,
                         double risk_free) const = 0;
};

// curr_value - prev_value, unguarded.
class PnLReward final : public RewardFunction {
  public:
    std::string describe() const override;
    Reward compute(Action action, std::span<const double> history, double prev_value,
                   double curr_value, double position, double risk_free) const override;
    double value(std::span<const double> history, double prev_value, double curr_value,
                 double risk_free) const override;
};

// ln(curr_value / prev_value), or 0.0 when the previous value is not above 1e-10.
class LogReturnReward final : public RewardFunction {
  public:
    std::string describe() const override;
    Reward compute(Action action, std::span<const double> history, double prev_value,
                   double curr_value, double position, double risk_free) const override;
    double value(std::span<const double> history, double prev_value, double curr_value,
                 double risk_free) const override;
};

// The step's return divided by the population volatility of the last `window` history entries.
class RiskAdjustedReward final : public RewardFunction {
  public:
    RiskAdjustedReward(std::uint64_t window, double risk_free_rate, double scale)
        : window_(window), risk_free_rate_(risk_free_rate), scale_(scale) {}
    // Window 20, risk-free rate 0.02 / 252 per step, scale 100.
    static RiskAdjustedReward standard();

    std::string describe() const override;
    Reward compute(Action action, std::span<const double> history, double prev_value,
                   double curr_value, double position, double risk_free) const override;
    double value(std::span<const double> history, double prev_value, double curr_value,
                 double risk_free) const override;

    std::uint64_t window() const { return window_; }
    double risk_free_rate() const { return risk_free_rate_; }
    double scale() const { return scale_; }

  private:
    std::uint64_t window_;
    double risk_free_rate_;  // only shown by describe(); compute() uses its risk_free argument
    double scale_;
};

// A differential-Sharpe-style ratio A / sqrt(B) from exponential moment estimates. The moments
// are reported in the components but not carried forward: the function stays immutable.
class DifferentialSharpeReward final : public RewardFunction {
  public:
    DifferentialSharpeReward(double eta_a, double eta_b, double a, double b, std::uint64_t t)
        : eta_a_(eta_a), eta_b_(eta_b), a_(a), b_(b), t_(t) {}
    // eta_a = eta_b = 0.005, a = b = 0, t = 1.
    static DifferentialSharpeReward standard();

    std::string describe() const override;
    Reward compute(Action action, std::span<const double> history, double prev_value,
                   double curr_value, double position, double risk_free) const override;
    double value(std::span<const double> history, double prev_value, double curr_value,
                 double risk_free) const override;

  private:
    // The record's "a" and "b" for the step's return.
    std::pair<double, double> moments(double prev_value, double curr_value) const;
    double value_of(double first, double second) const;

    double eta_a_;
    double eta_b_;
    double a_;
    double b_;
    std::uint64_t t_;
};

// The reward kinds by the names callers choose them with, in the order of the enumeration.
inline constexpr std::array<std::pair<std::string_view, RewardKind>, 4> kRewardKindNames{{
    {"pnl", RewardKind::PnL},
    {"log_return", RewardKind::LogReturn},
    {"risk_adjusted", RewardKind::RiskAdjusted},
    {"differential_sharpe", RewardKind::DifferentialSharpe},
}};

// The kind called `name` in `kRewardKindNames`, if any, and the name of a kind (the unnamed
// 3, which builds the profit-and-loss reward, is called by that reward's name).
std::optional<RewardKind> reward_kind_named(std::string_view name);
std::string_view reward_kind_name(RewardKind kind);

// The reward function an environment builds for `kind` (the unnamed 3, like any unknown code,
// gives profit and loss).
std::unique_ptr<RewardFunction> make_reward_function(RewardKind kind);

// The simple return of a step, 0.0 unless the previous value is above 1e-10.
double step_return(double prev_value, double curr_value);

}  // namespace tarmelix::rl
