#pragma once

// How the agent trades exploring against exploiting what it has learned.

#include <cstddef>
#include <span>

namespace tarmelix::rl {

class ExplorationStrategy {
  public:
    virtual ~ExplorationStrategy() = default;
    // The index of the action to take, given one value per action.
    virtual std::size_t select_action(std::span<const double> values) const = 0;
};

// The greedy choice over action values: the highest value, the later index among equals. NaN
// values cannot be ordered and are skipped; a row with nothing but NaN gives index 0.
std::size_t greedy_index(std::span<const double> values);

// With probability `epsilon` a uniformly random action, otherwise the greedy one. `epsilon`
// decays geometrically towards `min_epsilon` as the agent learns.
class EpsilonGreedy final : public ExplorationStrategy {
  public:
    // The schedule a QLearningAgent built from Python explores with: epsilon shrinks by 0.5 %
    // per decay and never below 1 %.
    static constexpr double kStandardMinEpsilon = 0.01;
    static constexpr double kStandardDecay = 0.995;

    EpsilonGreedy(double epsilon, double min_epsilon, double decay)
        : epsilon_(epsilon), min_epsilon_(min_epsilon), decay_(decay) {}

    static EpsilonGreedy standard(double epsilon) {
        return EpsilonGreedy(epsilon, kStandardMinEpsilon, kStandardDecay);
    }

    std::size_t select_action(std::span<const double> values) const override;

    // epsilon = max(epsilon * decay, min_epsilon); a NaN product gives min_epsilon.
    void decay();

    double epsilon() const { return epsilon_; }
    double min_epsilon() const { return min_epsilon_; }
    double decay_factor() const { return decay_; }

  private:
    double epsilon_;
    double min_epsilon_;
    double decay_;
};

}  // namespace tarmelix::rl
