// FIXED TEXTS: the messages, representations and log events written here are compared byte for
// byte by callers and tests; do not reword them.

#include "tarmelix/rl/environment.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "tarmelix/common/log.hpp"
#include "tarmelix/common/number_text.hpp"
#include "tarmelix/rl/numeric.hpp"

namespace tarmelix::rl {
namespace {

// min/max that ignore a NaN operand, so a NaN affordable size leaves the position cap in charge.
double min_ignoring_nan(double a, double b) {
    // When both operands are NaN the result is NaN (b); the order functions' !(units > 0.0) test
    // then places no order.
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return a < b ? a : b;
}

// This replaces a NaN or smaller operand with the other one: record_value uses it to floor the
// history base at 1.0, and execute_buy uses it to count only a long position against the cap.
double max_ignoring_nan(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return a > b ? a : b;
}

}  // namespace

PriceSeries::PriceSeries(std::vector<double> prices)
    : prices_(std::move(prices)), returns_(prices_.size()) {
    // Each entry is step_return from the previous bar into this one, and i == 0 pairs bar 0 with
    // itself. Example: prices 100, 110 give returns 0.0, 0.1.
    for (std::size_t i = 0; i < prices_.size(); ++i)
        returns_[i] = step_return(prices_[i == 0 ? 0 : i - 1], prices_[i]);
}

std::expected<SimpleTradingEnv, EnvError> SimpleTradingEnv::create(std::vector<double> prices,
                                                                   double initial_cash) {
    EnvConfig config;
    config.initial_cash = initial_cash;
    return with_config(std::move(prices), config);
}

std::expected<SimpleTradingEnv, EnvError> SimpleTradingEnv::with_config(std::vector<double> prices,
                                                                        EnvConfig config) {
    // The series computes all its returns once here, and the shared pointer is its only owner.
    return over_series(std::make_shared<const PriceSeries>(std::move(prices)), config);
}

std::expected<SimpleTradingEnv, EnvError> SimpleTradingEnv::over_series(
    std::shared_ptr<const PriceSeries> series, EnvConfig config) {
    // Without a price there is no last bar, so an episode could never end.
    if (series == nullptr || series->prices().empty())
        return std::unexpected(EnvError::empty_prices());
    return SimpleTradingEnv(std::move(series), config);
}

// prices_ and returns_ are spans into the series that series_ keeps alive, so series_ must be set
// first. Cash and start value stay 0 until reset.
SimpleTradingEnv::SimpleTradingEnv(std::shared_ptr<const PriceSeries> series, EnvConfig config)
    : series_(std::move(series)),
      prices_(series_->prices()),
      returns_(series_->returns()),
      config_(config),
      reward_fn_(make_reward_function(config.reward_kind)),
      current_step_(config.window) {
    // The feature vector already has the window + 3 entries that observe writes, so state() is
    // well formed before the first reset.
    state_ = blank_state(0.0);
}

State SimpleTradingEnv::blank_state(double portfolio_value) const {
    State state;
    state.features.assign(static_cast<std::size_t>(config_.window) + 3, 0.0);
    state.portfolio_value = portfolio_value;
    return state;
}

double SimpleTradingEnv::current_price() const {
    // A step taken after the terminal one moves current_step_ past the slice; the price then reads
    // 0.0 instead of indexing out of range.
    return current_step_ < prices_.size() ? prices_[current_step_] : 0.0;
}

// Cash, position and start value must be restored before update_state, which values the portfolio
// and appends the episode's first history entry (0.0 when the initial cash is at least 1).
State SimpleTradingEnv::reset() {
    current_step_ = config_.window;
    cash_ = config_.initial_cash;
    position_ = 0.0;
    entry_price_ = 0.0;
    start_value_ = config_.initial_cash;
    return_history_.clear();
    ++episode_;
    // A fresh State clears total_reward, which update_state carries over.
    state_ = blank_state(config_.initial_cash);
    update_state();
    if (log::enabled()) log::emit(log::Level::Info, "Environment reset", {{"episode", episode_}});
    return state_;
}

// first beyond the series becomes its last bar, and count is cut to the bars left from there.
// Example: 100 prices, first 95, count 10 give bars 95 to 99.
State SimpleTradingEnv::reset_over(std::uint64_t first, std::uint64_t count) {
    const std::span<const double> all = series_->prices();
    const std::size_t begin =
        static_cast<std::size_t>(std::min<std::uint64_t>(first, all.size() - 1));
    const std::size_t size =
        static_cast<std::size_t>(std::min<std::uint64_t>(count, all.size() - begin));
    prices_ = all.subspan(begin, size);
    // The returns are sliced from the full series, so the slice's first return is the move from
    // the bar before it; observe replaces that entry with a self-comparison.
    returns_ = series_->returns().subspan(begin, size);
    // reset starts at window inside the slice and keeps these spans.
    return reset();
}

double SimpleTradingEnv::trade_and_move(Action action) {
    const double p0 = current_price();
    const double x0 = position_;
    const double c0 = cash_;

    switch (action) {
        case Action::Hold:
            break;
        case Action::Buy:
            // Reversing a short first closes it, so the purchase is sized with the freed cash;
            // Sell does the same when reversing a long.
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
    // This uses the price, position and cash captured before the order, so this step's fees and
    // slippage appear in the reward as a drop in value.
    return c0 + x0 * p0;
}

bool SimpleTradingEnv::finish_step(Action action, double reward, double curr_value) {
    state_.total_reward += reward;
    // This is the same test as the forced close, so a terminal step ends with no position.
    const bool terminal = current_step_ >= last_bar();
    if (terminal) state_.done = true;

    if (log::enabled())
        log::emit(log::Level::Trace, "Step completed",
                  {{"step", current_step_},
                   {"action", action_display(action)},
                   {"reward", reward},
                   {"portfolio", curr_value}});
    return terminal;
}

StepResult SimpleTradingEnv::step(Action action) {
    const double prev_value = trade_and_move(action);
    // update_state runs before the reward so that the history the reward function reads already
    // holds this bar's entry.
    update_state();
    const double curr_value = portfolio_value();
    Reward reward = reward_fn_->compute(action, return_history_, prev_value, curr_value, position_,
                                        step_risk_free_);
    const bool terminal = finish_step(action, reward.value, curr_value);
    return StepResult{state_, std::move(reward), terminal};
}

StepOutcome SimpleTradingEnv::advance(Action action) {
    const double prev_value = trade_and_move(action);
    // Without update_state, only the history entry is appended, and done is cleared so that
    // finish_step decides it as in step.
    const double curr_value = portfolio_value();  // the bits update_state records
    record_value(curr_value);
    state_.done = false;
    const double reward =
        reward_fn_->value(return_history_, prev_value, curr_value, step_risk_free_);
    return StepOutcome{reward, finish_step(action, reward, curr_value)};
}

SimpleTradingEnv::Valuation SimpleTradingEnv::valuation() const {
    const double price = current_price();
    const double position_value = price * position_;
    // Unrealized profit carries the position's sign. Example: a short of -2 entered at 50 with
    // price 40 gives (40 - 50) * -2 = 20.
    const double unrealized =
        std::abs(position_) < kTiny ? 0.0 : (price - entry_price_) * position_;
    return Valuation{price, position_value, cash_ + position_value, unrealized};
}

template <class Number>
void SimpleTradingEnv::observe(std::span<Number> out) const {
    const std::size_t window = static_cast<std::size_t>(config_.window);

    // Past returns, oldest first; the newest is the move into the bar before the current one.
    // Once every one of them lies past the episode's first bar and within its prices, they are
    // the series' returns as they stand.
    if (current_step_ > window && current_step_ <= prices_.size()) {
        const double* past = returns_.data() + (current_step_ - window);
        for (std::size_t k = 0; k < window; ++k) out[k] = static_cast<Number>(past[k]);
    } else {
        for (std::size_t k = window; k >= 1; --k) {
            // Indices before the start clamp to bar 0, and indices past the slice leave the
            // feature at 0.0.
            const std::uint64_t i = current_step_ >= k ? current_step_ - k : 0;
            double feature = 0.0;
            // The episode's first bar is compared with itself, even inside a longer series.
            if (i < prices_.size())
                feature = i == 0 ? step_return(prices_[0], prices_[0]) : returns_[i];
            out[window - k] = static_cast<Number>(feature);
        }
    }

    const Valuation now = valuation();
    // Without a positive value, the three shares fall back to an all-cash portfolio: 0, 1, 0.
    const bool has_value = now.value > kTiny;
    out[window] = static_cast<Number>(has_value ? now.position_value / now.value : 0.0);
    // While short, the cash share exceeds 1. Example: cash 150 and position -1 at price 50 give
    // value 100, shares -0.5 and 1.5.
    out[window + 1] = static_cast<Number>(has_value ? cash_ / now.value : 1.0);
    out[window + 2] = static_cast<Number>(has_value ? now.unrealized / now.value : 0.0);
}

// Only these two buffer types get a definition of observe.
template void SimpleTradingEnv::observe<double>(std::span<double>) const;
template void SimpleTradingEnv::observe<float>(std::span<float>) const;

void SimpleTradingEnv::record_value(double value) {
    // Entries are returns relative to the episode's start value, not per-step returns. Example:
    // start 1000 and value 1050 give 0.05.
    const double base = max_ignoring_nan(start_value_, 1.0);
    return_history_.push_back((value - base) / base);
}

void SimpleTradingEnv::update_state() {
    std::vector<double> features(static_cast<std::size_t>(config_.window) + 3, 0.0);
    observe(std::span<double>(features));
    const Valuation now = valuation();
    // Each call appends a history entry, so a second call on the same bar records that bar twice.
    record_value(now.value);

    state_.features = std::move(features);
    state_.portfolio_value = now.value;
    state_.position = position_;
    state_.unrealized_pnl = now.unrealized;
    state_.timestamp = std::chrono::system_clock::now();
    state_.metadata.clear();
    state_.step = current_step_;
    state_.done = false;  // total_reward carries over
}

void SimpleTradingEnv::execute_buy() {
    // Example: cash 1000, price 100, slippage 0.01, fee 0.001 give fill 101 and floor(1000 /
    // 101.101) = 9 units, costing 909 plus 0.909 fee, which leaves cash 90.091.
    const double fill = (1.0 + config_.slippage) * current_price();
    const double affordable = std::floor(cash_ / ((1.0 + config_.transaction_cost) * fill));
    const double room = config_.max_position - max_ignoring_nan(position_, 0.0);
    const double units = min_ignoring_nan(room, affordable);
    // NaN and zero sizes both skip the order.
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
    // A short of -300 under a cap of 1000 leaves room for 700 more units; a long position does not
    // reduce the room.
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

// A long exits below the price and pays the fee out of the proceeds; a short buys back above the
// price and pays the fee on top of the cost.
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
    // When already flat, only the entry price is reset.
    position_ = 0.0;
    entry_price_ = 0.0;
}

std::string SimpleTradingEnv::render() const {
    using common::fixed_text;
    const double price = current_price();
    const double value = cash_ + position_ * price;
    const double pnl = value - start_value_;
    // The percentage is 0 when the start value is not above kTiny, as before the first reset.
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
