#pragma once

// A single-asset trading simulation: one trader, one price per bar, four actions. Every order
// uses all the cash it can, fills pay a proportional fee and slippage, and each step is scored
// by the environment's reward function.

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "tarmelix/common/error_kind.hpp"
#include "tarmelix/rl/action.hpp"
#include "tarmelix/rl/reward.hpp"

namespace tarmelix::rl {

struct EnvConfig {
    double initial_cash = 0.0;
    double transaction_cost = 0.001;  // fee rate on the notional of every fill
    double slippage = 0.0;            // fills are worse than the price by this fraction
    double max_position = 1000000.0;  // largest absolute position, in units
    std::uint64_t window = 10;        // past returns in the observation
    RewardKind reward_kind = RewardKind::PnL;
};

// The observation after an update.
struct State {
    // `window` past returns (oldest first), then the asset share, the cash share and the
    // unrealized profit share of the portfolio value.
    std::vector<double> features;
    double portfolio_value = 0.0;
    double position = 0.0;
    double unrealized_pnl = 0.0;
    std::chrono::system_clock::time_point timestamp{};
    std::map<std::string, double, std::less<>> metadata;  // reserved; always empty
    std::uint64_t step = 0;
    double total_reward = 0.0;
    bool done = false;
};

struct StepResult {
    State state;
    Reward reward;
    bool terminal = false;  // the last bar has been reached
};

// The only refusal: an environment needs at least one price.
enum class EnvErrorKind {
    EmptyPrices,  // an environment over no prices
};

struct EnvError : common::ErrorWithKind<EnvErrorKind> {
    static EnvError empty_prices() {
        return {{EnvErrorKind::EmptyPrices, "prices must not be empty"}};
    }
};

class TradingEnv {
  public:
    virtual ~TradingEnv() = default;
    virtual State reset() = 0;
    virtual StepResult step(Action action) = 0;
    virtual std::string render() const = 0;
};

class SimpleTradingEnv final : public TradingEnv {
  public:
    // Default configuration with the given cash. Like `with_config`, this does not reset: the
    // environment holds no cash until the first `reset`.
    static std::expected<SimpleTradingEnv, EnvError> create(std::vector<double> prices,
                                                            double initial_cash);
    static std::expected<SimpleTradingEnv, EnvError> with_config(std::vector<double> prices,
                                                                 EnvConfig config);

    // Starts a new episode at bar `window` with the initial cash.
    State reset() override;
    // Fills the order at the current bar, advances one bar (closing everything on the last
    // bar) and scores the step.
    StepResult step(Action action) override;
    // One-line summary of step, cash, position, price, value, profit and total reward.
    std::string render() const override;

    // The steps `step` is made of.
    void update_state();
    void execute_buy();
    void execute_short();
    void execute_close();

    // The price of the current bar; 0.0 once the steps have run past the last bar.
    double current_price() const;
    double portfolio_value() const { return cash_ + position_ * current_price(); }
    bool is_terminal() const { return state_.done || current_step_ >= last_bar(); }
    std::uint64_t observation_dim() const { return config_.window + 3; }

    double cash() const { return cash_; }
    double position() const { return position_; }
    double entry_price() const { return entry_price_; }
    std::uint64_t current_step() const { return current_step_; }
    std::uint64_t episode() const { return episode_; }
    const State& state() const { return state_; }
    const EnvConfig& config() const { return config_; }
    const RewardFunction& reward_function() const { return *reward_fn_; }
    std::span<const double> return_history() const { return return_history_; }

  private:
    SimpleTradingEnv(std::vector<double> prices, EnvConfig config);
    std::uint64_t last_bar() const { return prices_.size() - 1; }
    State blank_state(double portfolio_value) const;

    std::vector<double> prices_;
    State state_;
    std::vector<double> return_history_;
    EnvConfig config_;
    std::unique_ptr<RewardFunction> reward_fn_;
    std::uint64_t current_step_ = 0;
    double cash_ = 0.0;
    double position_ = 0.0;
    double entry_price_ = 0.0;
    double start_value_ = 0.0;
    double step_risk_free_ = 0.02 / 252.0;
    std::uint64_t episode_ = 0;
};

}  // namespace tarmelix::rl
