#pragma once

// Many trading environments stepped together: the batch a vectorised learner drives with one
// call per step. Each environment is a SimpleTradingEnv, so it follows exactly the rules of one
// built alone; the batch adds what a learner's loop needs around them: episodes of a chosen
// length from seeded random start bars, an end at ruin, and the reset of ended environments.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tarmelix/rl/action.hpp"
#include "tarmelix/rl/environment.hpp"
#include "tarmelix/rl/seeded_random.hpp"

namespace tarmelix::rl {

// What happens to an environment whose episode has ended.
enum class Autoreset : std::uint8_t {
    Never,     // it steps on past its end, as a lone environment does
    NextStep,  // the next step resets it instead of stepping (action ignored, reward 0)
    SameStep,  // the ending step resets it at once; the ended episode's last state goes apart
};

struct EpisodeSettings {
    // Steps per episode, each episode starting at a random bar; none: every episode runs from
    // bar `window` to the last bar.
    std::optional<std::uint64_t> length;
    // An episode also ends when the portfolio is worth zero or less.
    bool terminate_on_ruin = false;
    Autoreset autoreset = Autoreset::NextStep;
};

// Where the batch writes: one entry per environment, one row of `observation_dim` numbers per
// environment for the observations.
struct BatchViews {
    std::span<float> observations;
    std::span<double> position;
    std::span<double> cash;
    std::span<double> portfolio_value;
};

struct StepViews {
    BatchViews state;  // after the step (after the reset, for an environment reset in it)
    std::span<double> rewards;
    std::span<bool> terminated;  // the price series ended, or ruin
    std::span<bool> truncated;   // the episode length ran out first
    BatchViews final_state;      // SameStep only: the state in which an episode ended
};

class TradingEnvBatch {
  public:
    // `num_envs` environments: all over series[0] when there is one series, else environment i
    // over series[i]. Settings out of range are refused with a message naming the setting.
    static std::expected<TradingEnvBatch, std::string> create(
        std::vector<std::shared_ptr<const PriceSeries>> series, std::size_t num_envs,
        EnvConfig config, EpisodeSettings episodes);

    std::size_t size() const { return envs_.size(); }
    std::size_t observation_dim() const { return static_cast<std::size_t>(config_.window) + 3; }

    // Reseeds environment i's generator with seeds[i] (unless `seeds` is empty) and starts a
    // new episode in every environment.
    void reset(std::span<const std::uint64_t> seeds, const BatchViews& out);
    // One step of every environment. `actions` has one entry per environment.
    void step(std::span<const Action> actions, const StepViews& out);

    // The bar of the series at which each environment's current episode started.
    std::span<const std::uint64_t> start_bars() const { return starts_; }
    const EpisodeSettings& episodes() const { return episodes_; }
    const SimpleTradingEnv& env(std::size_t i) const { return envs_[i]; }

  private:
    TradingEnvBatch(std::vector<SimpleTradingEnv> envs, EnvConfig config, EpisodeSettings episodes);
    void start_episode(std::size_t i);
    void write_state(std::size_t i, const BatchViews& out) const;
    // Whether the step that ended environment i's episode reached the end of its prices.
    bool reached_series_end(std::size_t i) const;

    std::vector<SimpleTradingEnv> envs_;
    std::vector<SeededRandom> random_;
    std::vector<std::uint64_t> starts_;
    std::vector<std::uint8_t> ended_;  // NextStep: reset at the next step
    EnvConfig config_;
    EpisodeSettings episodes_;
};

}  // namespace tarmelix::rl
