#include "tarmelix/rl/environment.hpp"

#include <cmath>
#include <utility>

#include "tarmelix/common/log.hpp"
#include "tarmelix/common/number_text.hpp"

namespace tarmelix::rl {
namespace {

// Divisions by prices and portfolio values are guarded by this strict threshold.
constexpr double kTiny = 1e-10;

// min/max that ignore a NaN operand, so a NaN affordable size leaves the position cap in charge.
double min_ignoring_nan(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return a < b ? a : b;
}

double max_ignoring_nan(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return a > b ? a : b;
}

}  // namespace

std::expected<SimpleTradingEnv, EnvError> SimpleTradingEnv::create(std::vector<double> prices,
                                                                   double initial_cash) {
    EnvConfig config;
    config.initial_cash = initial_cash;
    return with_config(std::move(prices), config);
}

std::expected<SimpleTradingEnv, EnvError> SimpleTradingEnv::with_config(std::vector<double> prices,
                                                                        EnvConfig config) {
    // Without a price there is no last bar, so an episode could never end.
    if (prices.empty()) return std::unexpected(EnvError::empty_prices());
    return SimpleTradingEnv(std::move(prices), config);
}

SimpleTradingEnv::SimpleTradingEnv(std::vector<double> prices, EnvConfig config)
    : prices_(std::move(prices)),
      config_(config),
      reward_fn_(make_reward_function(config.reward_kind)),
      current_step_(config.window) {
    state_ = blank_state(0.0);
}

State SimpleTradingEnv::blank_state(double portfolio_value) const {
    State state;
    state.features.assign(static_cast<std::size_t>(config_.window) + 3, 0.0);
    state.portfolio_value = portfolio_value;
    return state;
}

double SimpleTradingEnv::current_price() const {
    return current_step_ < prices_.size() ? prices_[current_step_] : 0.0;
}

State SimpleTradingEnv::reset() {
    current_step_ = config_.window;
    cash_ = config_.initial_cash;
    position_ = 0.0;
    entry_price_ = 0.0;
    start_value_ = config_.initial_cash;
    return_history_.clear();
    ++episode_;
    state_ = blank_state(config_.initial_cash);
    update_state();
    if (log::enabled()) log::emit(log::Level::Info, "Environment reset", {{"episode", episode_}});
    return state_;
}

StepResult SimpleTradingEnv::step(Action action) {
    const double p0 = current_price();
    const double x0 = position_;
    const double c0 = cash_;

    switch (action) {
        case Action::Hold:
            break;
        case Action::Buy:
            if (position_ < 0.0) execute_close();
            execute_buy();
            break;
        case Action::Sell:
            if (position_ > 0.0) execute_close();
            execute_short();
            break;
        case Action::Close:
            execute_close();
            break;
    }

    ++current_step_;
    // Nothing stays open past the last bar.
    if (current_step_ >= last_bar()) execute_close();

    const double prev_value = c0 + x0 * p0;
    update_state();
    const double curr_value = cash_ + position_ * current_price();
    Reward reward = reward_fn_->compute(action, return_history_, prev_value, curr_value, position_,
                                        step_risk_free_);

    state_.total_reward += reward.value;
    const bool terminal = current_step_ >= last_bar();
    if (terminal) state_.done = true;

    if (log::enabled())
        log::emit(log::Level::Trace, "Step completed",
                  {{"step", current_step_},
                   {"action", action_display(action)},
                   {"reward", reward.value},
                   {"portfolio", curr_value}});
    return StepResult{state_, std::move(reward), terminal};
}

void SimpleTradingEnv::update_state() {
    const std::size_t window = static_cast<std::size_t>(config_.window);
    std::vector<double> features(window + 3, 0.0);

    // Past returns, oldest first; the newest is the move into the bar before the current one.
    for (std::size_t k = window; k >= 1; --k) {
        const std::uint64_t i = current_step_ >= k ? current_step_ - k : 0;
        if (i >= prices_.size()) continue;
        const double previous = i == 0 ? prices_[0] : prices_[i - 1];
        features[window - k] = previous > kTiny ? (prices_[i] - previous) / previous : 0.0;
    }

    const double price = current_price();
    const double position_value = price * position_;
    const double value = cash_ + position_value;
    const double unrealized =
        std::abs(position_) < kTiny ? 0.0 : (price - entry_price_) * position_;
    const bool has_value = value > kTiny;
    features[window] = has_value ? position_value / value : 0.0;
    features[window + 1] = has_value ? cash_ / value : 1.0;
    features[window + 2] = has_value ? unrealized / value : 0.0;

    const double base = max_ignoring_nan(start_value_, 1.0);
    return_history_.push_back((value - base) / base);

    state_.features = std::move(features);
    state_.portfolio_value = value;
    state_.position = position_;
    state_.unrealized_pnl = unrealized;
    state_.timestamp = std::chrono::system_clock::now();
    state_.metadata.clear();
    state_.step = current_step_;
    state_.done = false;  // total_reward carries over
}

void SimpleTradingEnv::execute_buy() {
    const double fill = (1.0 + config_.slippage) * current_price();
    const double affordable = std::floor(cash_ / ((1.0 + config_.transaction_cost) * fill));
    const double room = config_.max_position - max_ignoring_nan(position_, 0.0);
    const double units = min_ignoring_nan(room, affordable);
    if (!(units > 0.0)) return;

    const double cost = fill * units;
    cash_ -= config_.transaction_cost * cost + cost;
    position_ += units;
    // Quantity-weighted average of the previous entry and this fill.
    entry_price_ = std::abs(position_) > kTiny
                       ? (cost + (position_ - units) * entry_price_) / position_
                       : fill;
    if (log::enabled())
        log::emit(log::Level::Debug, "BUY executed",
                  {{"step", current_step_}, {"units", units}, {"price", fill}, {"cost", cost}});
}

void SimpleTradingEnv::execute_short() {
    const double fill = (1.0 - config_.slippage) * current_price();
    const double affordable = std::floor(cash_ / ((1.0 + config_.transaction_cost) * fill));
    const double room = config_.max_position + min_ignoring_nan(position_, 0.0);
    const double units = min_ignoring_nan(room, affordable);
    if (!(units > 0.0)) return;

    const double proceeds = fill * units;
    cash_ += proceeds - config_.transaction_cost * proceeds;
    const double next = position_ - units;
    // Size-weighted average of the previous short entry and this fill.
    entry_price_ = std::abs(next) > kTiny
                       ? (proceeds + std::abs(position_) * entry_price_) / std::abs(next)
                       : fill;
    position_ = next;
    if (log::enabled())
        log::emit(log::Level::Debug, "SHORT executed",
                  {{"step", current_step_}, {"units", units}, {"price", fill}});
}

void SimpleTradingEnv::execute_close() {
    const double price = current_price();
    if (position_ > 0.0) {
        const double exit = (1.0 - config_.slippage) * price;
        const double proceeds = position_ * exit;
        cash_ += proceeds - config_.transaction_cost * proceeds;
        if (log::enabled())
            log::emit(log::Level::Debug, "CLOSE LONG",
                      {{"step", current_step_}, {"units", position_}, {"price", exit}});
    } else if (position_ < 0.0) {
        const double exit = (1.0 + config_.slippage) * price;
        const double cost = std::abs(position_) * exit;
        cash_ -= config_.transaction_cost * cost + cost;
        if (log::enabled())
            log::emit(log::Level::Debug, "CLOSE SHORT",
                      {{"step", current_step_}, {"units", std::abs(position_)}, {"price", exit}});
    }
    position_ = 0.0;
    entry_price_ = 0.0;
}

std::string SimpleTradingEnv::render() const {
    using common::fixed_text;
    const double price = current_price();
    const double value = cash_ + position_ * price;
    const double pnl = value - start_value_;
    const double pct = start_value_ > kTiny ? pnl / start_value_ * 100.0 : 0.0;
    std::string text = "Step: " + std::to_string(current_step_) + "/" + std::to_string(last_bar());
    text += " | Cash: " + fixed_text(cash_, 2);
    text += " | Position: " + fixed_text(position_, 4);
    text += " | Price: " + fixed_text(price, 2);
    text += " | Portfolio: " + fixed_text(value, 2);
    text += " | PnL: " + fixed_text(pnl, 2) + " (" + fixed_text(pct, 2) + "%)";
    text += " | Total Reward: " + fixed_text(state_.total_reward, 4);
    return text;
}

}  // namespace tarmelix::rl
