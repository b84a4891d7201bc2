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
#include "tarmelix/rl/numeric.hpp"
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

// What `advance` tells of a step: the numbers a vectorised caller reads, without the records.
struct StepOutcome {
    double reward = 0.0;    // the reward function's value
    bool terminal = false;  // as StepResult's
};

// A price series with the return into each bar, computed once for every environment that
// trades it: the return features of an observation are read from here.
class PriceSeries {
  public:
    explicit PriceSeries(std::vector<double> prices);

    std::span<const double> prices() const { return prices_; }
    // returns()[i]: the move from bar i - 1 into bar i, 0.0 where bar i - 1 is not above 1e-10;
    // returns()[0] compares bar 0 with itself.
    std::span<const double> returns() const { return returns_; }

  private:
    std::vector<double> prices_;
    std::vector<double> returns_;
};

// The only refusal: an environment needs at least one price.
struct EnvError : common::PlainError {
    static EnvError empty_prices() { return {{"prices must not be empty"}}; }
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
    // Over a series that several environments share (a batch over one asset keeps one copy).
    static std::expected<SimpleTradingEnv, EnvError> over_series(
        std::shared_ptr<const PriceSeries> series, EnvConfig config);

    // Starts a new episode at bar `window` with the initial cash.
    State reset() override;
    // Starts a new episode that trades only bars [first, first + count) of the series (clamped
    // to it): exactly as an environment built over that slice of prices would, so it starts
    // at bar first + window of the series and ends at its last bar of the slice.
    State reset_over(std::uint64_t first, std::uint64_t count);
    // Fills the order at the current bar, advances one bar (closing everything on the last
    // bar) and scores the step.
    StepResult step(Action action) override;
    // The same step with the same numbers, for callers that read the observation with
    // `observe` instead of the State record: the record keeps what the last reset or step
    // made of it but for its total reward and end flag, and the reward is its value alone.
    StepOutcome advance(Action action);
    // The features of the current bar, as the State record holds them, into `out` (of
    // `observation_dim()` numbers): a learner's buffer of doubles or floats.
    template <class Number>
    void observe(std::span<Number> out) const;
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

    // The bars this episode trades: the whole series, or the slice the last `reset_over` chose
    // (a plain `reset` keeps it).
    std::span<const double> prices() const { return prices_; }
    std::size_t series_size() const { return series_->prices().size(); }

  private:
    // The portfolio at the current bar, from which the observation and the record are built.
    struct Valuation {
        double price;
        double position_value;
        double value;
        double unrealized;
    };

    SimpleTradingEnv(std::shared_ptr<const PriceSeries> series, EnvConfig config);
    std::uint64_t last_bar() const { return prices_.size() - 1; }
    State blank_state(double portfolio_value) const;
    Valuation valuation() const;
    // The first part of a step: the order, the next bar, the forced close on the last bar;
    // returns the portfolio value before the step, at the old price.
    double trade_and_move(Action action);
    // Appends the history entry of the current bar.
    void record_value(double value);
    // The bookkeeping after the reward: the episode's total, the end flag and the event.
    bool finish_step(Action action, double reward, double curr_value);

    std::shared_ptr<const PriceSeries> series_;
    std::span<const double> prices_;   // the episode's bars: all of the series, or a slice
    std::span<const double> returns_;  // the series' returns into the same bars
    State state_;
    std::vector<double> return_history_;
    EnvConfig config_;
    std::unique_ptr<RewardFunction> reward_fn_;
    std::uint64_t current_step_ = 0;
    double cash_ = 0.0;
    double position_ = 0.0;
    double entry_price_ = 0.0;
    double start_value_ = 0.0;
    double step_risk_free_ = kStepRiskFree;
    std::uint64_t episode_ = 0;
};

}  // namespace tarmelix::rl
