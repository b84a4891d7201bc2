/*
 * Builds and drives a batch of trading environments. create checks the settings and every series'
 * length before it builds any environment, so a batch only exists when all of them are valid.
 * reset and step walk the environments in order. start_episode picks each episode's slice with
 * that environment's own seeded generator and records its start bar in starts_; reached_series_end
 * later reads starts_ to tell termination from truncation. write_state copies one environment's
 * observation row and account figures into the caller's views, and under NextStep ended_ carries
 * an ended episode over to the next step call.
 */
#include "tarmelix/rl/env_batch.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "tarmelix/common/number_text.hpp"

namespace tarmelix::rl {
namespace {

// The first setting out of range, named as callers pass it.
std::optional<std::string> config_problem(const EnvConfig& config) {
    struct Rule {
        const char* name;
        double value;
        bool below_one;  // a rate in [0, 1); else a positive amount
    };
    const Rule rules[] = {
        {"initial_cash", config.initial_cash, false},
        {"transaction_cost", config.transaction_cost, true},
        {"slippage", config.slippage, true},
        {"max_position", config.max_position, false},
    };
    // Rules are checked in the order listed, so the first bad setting is the one named.
    for (const Rule& rule : rules) {
        // A NaN fails both comparisons, so it is refused whether it is a rate or an amount.
        const bool in_range = rule.below_one ? rule.value >= 0.0 && rule.value < 1.0
                                             : std::isfinite(rule.value) && rule.value > 0.0;
        if (!in_range)
            return common::setting_refusal(
                rule.name, rule.below_one ? "a number in [0, 1)" : "a finite number > 0",
                rule.value);
    }
    return std::nullopt;
}

// An episode needs the window's bars, a current bar and one more to step to.
std::optional<std::string> length_problem(std::size_t bars, const EnvConfig& config,
                                          const EpisodeSettings& episodes) {
    const std::uint64_t window = config.window;
    constexpr std::uint64_t kLargestWindow = std::numeric_limits<std::uint64_t>::max() - 2;
    if (window > kLargestWindow)  // window + 2 would wrap around
        return "window must be at most " + std::to_string(kLargestWindow) + ", got " +
               std::to_string(window);
    if (bars < window + 2)
        return "prices must have at least window + 2 = " + std::to_string(window + 2) +
               " bars, got " + std::to_string(bars);
    // This counts the bars after the window, minus the current bar: with 10 bars and window 3, an
    // episode may run from 1 to 6 steps.
    const std::uint64_t longest = bars - window - 1;
    if (episodes.length && (*episodes.length < 1 || *episodes.length > longest))
        return "episode_length must be between 1 and " + std::to_string(longest) + " for " +
               std::to_string(bars) + " bars and window " + std::to_string(window) + ", got " +
               std::to_string(*episodes.length);
    return std::nullopt;
}

}  // namespace

std::expected<TradingEnvBatch, std::string> TradingEnvBatch::create(
    std::vector<std::shared_ptr<const PriceSeries>> series, std::size_t num_envs, EnvConfig config,
    EpisodeSettings episodes) {
    // Every check runs before any environment is built, so a refusal leaves nothing half made.
    if (num_envs == 0) return std::unexpected("num_envs must be at least 1, got 0");
    if (series.size() != 1 && series.size() != num_envs)
        return std::unexpected("need one price series, or one per environment (" +
                               std::to_string(num_envs) + "), got " +
                               std::to_string(series.size()));
    if (auto problem = config_problem(config)) return std::unexpected(*problem);
    for (const auto& prices : series)
        if (auto problem = length_problem(prices->prices().size(), config, episodes))
            return std::unexpected(*problem);

    std::vector<SimpleTradingEnv> envs;
    envs.reserve(num_envs);
    for (std::size_t i = 0; i < num_envs; ++i) {
        // With a single series, every environment shares the same PriceSeries through its
        // shared_ptr.
        auto env = SimpleTradingEnv::over_series(series[series.size() == 1 ? 0 : i], config);
        if (!env) return std::unexpected(env.error().message());
        envs.push_back(std::move(*env));
    }
    return TradingEnvBatch(std::move(envs), config, episodes);
}

// starts_ begins at window, the start bar of a full-series episode. start_episode leaves it
// unchanged when no length is set.
TradingEnvBatch::TradingEnvBatch(std::vector<SimpleTradingEnv> envs, EnvConfig config,
                                 EpisodeSettings episodes)
    : envs_(std::move(envs)),
      random_(envs_.size()),
      starts_(envs_.size(), config.window),
      ended_(envs_.size(), 0),
      config_(config),
      episodes_(episodes) {}

void TradingEnvBatch::start_episode(std::size_t i) {
    SimpleTradingEnv& env = envs_[i];
    ended_[i] = 0;
    if (!episodes_.length) {
        env.reset();
        return;
    }
    // The episode trades the slice an environment built over it would: the window's bars
    // before the start bar, then `length` steps.
    const std::uint64_t window = config_.window;
    const std::uint64_t length = *episodes_.length;
    // With 10 bars, window 3 and length 4, starts is 3. If below(3) adds 2, the start bar is 5 and
    // the slice covers 8 bars from bar 2, ending at bar 9, the last one.
    const std::uint64_t starts = env.series_size() - window - length;
    starts_[i] = window + random_[i].below(starts);
    env.reset_over(starts_[i] - window, window + length + 1);
}

void TradingEnvBatch::write_state(std::size_t i, const BatchViews& out) const {
    const SimpleTradingEnv& env = envs_[i];
    const std::size_t dim = observation_dim();
    env.observe(out.observations.subspan(i * dim, dim));
    out.position[i] = env.position();
    out.cash[i] = env.cash();
    out.portfolio_value[i] = env.portfolio_value();
}

bool TradingEnvBatch::reached_series_end(std::size_t i) const {
    // In that example, 5 + 4 + 1 equals 10, so the step ending at bar 9 terminates, while earlier
    // start bars truncate. Without a set length, every end is a series end.
    return !episodes_.length || starts_[i] + *episodes_.length + 1 == envs_[i].series_size();
}

void TradingEnvBatch::reset(std::span<const std::uint64_t> seeds, const BatchViews& out) {
    for (std::size_t i = 0; i < envs_.size(); ++i) {
        // When `seeds` is not empty, it needs an entry for every environment.
        if (!seeds.empty()) random_[i] = SeededRandom(seeds[i]);
        start_episode(i);
        write_state(i, out);
    }
}

void TradingEnvBatch::step(std::span<const Action> actions, const StepViews& out) {
    for (std::size_t i = 0; i < envs_.size(); ++i) {
        if (ended_[i]) {  // NextStep: this step is the reset
            start_episode(i);
            out.rewards[i] = 0.0;
            out.terminated[i] = out.truncated[i] = false;
            write_state(i, out.state);
            continue;
        }
        SimpleTradingEnv& env = envs_[i];
        const StepOutcome outcome = env.advance(actions[i]);
        // Ruin is checked after the step's trade, and it terminates the episode even before the
        // series ends.
        const bool ruined = episodes_.terminate_on_ruin && env.portfolio_value() <= 0.0;
        const bool terminated = ruined || (outcome.terminal && reached_series_end(i));
        // The slice ran out before the series did, so the episode only reached its length.
        const bool truncated = !terminated && outcome.terminal;
        out.rewards[i] = outcome.reward;
        out.terminated[i] = terminated;
        out.truncated[i] = truncated;
        // Under Never, an ended environment reports its own state and leaves final_state
        // untouched.
        if (!(terminated || truncated) || episodes_.autoreset == Autoreset::Never) {
            write_state(i, out.state);
        } else if (episodes_.autoreset == Autoreset::NextStep) {
            ended_[i] = 1;
            write_state(i, out.state);
        } else {
            // The ended state has to be copied out before start_episode replaces it.
            write_state(i, out.final_state);
            start_episode(i);
            write_state(i, out.state);
        }
    }
}

}  // namespace tarmelix::rl
