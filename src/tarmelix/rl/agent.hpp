#pragma once

// Tabular Q-learning over discretised observations. The agent never touches an environment:
// the caller feeds it observations and transitions.

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "tarmelix/rl/action.hpp"
#include "tarmelix/rl/exploration.hpp"

namespace tarmelix::rl {

// What the agent sees: a plain feature vector, stamped when it was made.
struct AgentState {
    std::vector<double> features;
    std::int64_t timestamp = 0;  // milliseconds since the Unix epoch (UTC); never read

    explicit AgentState(std::vector<double> feature_values);
};

class Agent {
  public:
    virtual ~Agent() = default;
    virtual Action act(const AgentState& state) const = 0;
    virtual void learn(const AgentState& state, Action action, double reward,
                       const AgentState& next_state, bool done) = 0;
};

class QLearningAgent final : public Agent {
  public:
    // Hold, Buy and Sell: one value each.
    using Row = std::array<double, 3>;

    QLearningAgent(EpsilonGreedy exploration, double learning_rate, double discount_factor)
        : learning_rate_(learning_rate),
          discount_factor_(discount_factor),
          exploration_(exploration) {}

    // Every feature with two decimals (correctly rounded, "-0.00" for small negatives, NaN,
    // inf, -inf), joined by "|". Observations share a row exactly when their keys are equal.
    static std::string state_key(std::span<const double> features);

    // The row of the observation's key, or three zeros; never inserts.
    Row get_q_values(std::span<const double> features) const;

    // Buy, Sell or Hold, chosen by the exploration strategy; changes neither the table nor
    // epsilon. (Not for concurrent use: it refreshes the agent's small key cache.)
    Action act(const AgentState& state) const override;

    // One-step Q-learning update of the row of `state`, then one epsilon decay. Close (or any
    // action the agent does not choose) is learned as Hold.
    void learn(const AgentState& state, Action action, double reward, const AgentState& next_state,
               bool done) override;

    std::size_t q_table_size() const { return q_table_.size(); }
    const EpsilonGreedy& exploration() const { return exploration_; }
    double learning_rate() const { return learning_rate_; }
    double discount_factor() const { return discount_factor_; }

  private:
    // A training loop asks for the same observation's key several times (chosen on, learned
    // from as the next state, then learned from as the state), so the last two keys are kept.
    // Entries match on the exact bits of the features, so a hit is always the right key.
    struct CachedKey {
        std::vector<double> features;
        std::string key;
    };
    const std::string& key_of(std::span<const double> features) const;
    Row row_of(const std::string& key) const;

    double learning_rate_;
    double discount_factor_;
    std::unordered_map<std::string, Row> q_table_;
    EpsilonGreedy exploration_;
    mutable std::array<CachedKey, 2> recent_keys_;
    mutable std::size_t next_slot_ = 0;
};

}  // namespace tarmelix::rl
