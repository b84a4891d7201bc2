/*
 * Chooses an action index from a row of action values. greedy_index scans for the largest value,
 * skipping NaN. EpsilonGreedy explores uniformly with probability epsilon using the thread's
 * random source, and decay shrinks epsilon towards its floor.
 */
#include "tarmelix/rl/exploration.hpp"

#include <cmath>

#include "tarmelix/rl/random.hpp"

namespace tarmelix::rl {

std::size_t greedy_index(std::span<const double> values) {
    std::size_t best_index = 0;
    bool found = false;
    double best = 0.0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double value = values[i];
        if (std::isnan(value)) continue;
        // ">=" hands ties to the later index.
        if (!found || value >= best) {
            best = value;
            best_index = i;
            found = true;
        }
    }
    return best_index;
}

std::size_t EpsilonGreedy::select_action(std::span<const double> values) const {
    const double draw = random::unit();
    // A draw in [0, 1) below epsilon explores, so epsilon 0 never explores and epsilon 1 always
    // does; an empty row gives index 0 either way.
    if (epsilon_ > draw) return static_cast<std::size_t>(random::below(values.size()));
    return greedy_index(values);
}

void EpsilonGreedy::decay() {
    const double next = epsilon_ * decay_;
    epsilon_ = std::isnan(next) || next < min_epsilon_ ? min_epsilon_ : next;
}

}  // namespace tarmelix::rl
