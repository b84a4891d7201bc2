// FIXED TEXTS: the messages, representations and log events written here are compared byte for
// byte by callers and tests; do not reword them.

#include "tarmelix/dl/lstm_config.hpp"

#include "tarmelix/common/number_text.hpp"

namespace tarmelix::dl {

// Unsigned arithmetic wraps on overflow by definition, which is the behaviour we want for
// absurd sizes: an estimate never fails.
std::uint64_t LstmConfig::param_count() const {
    const std::uint64_t i = input_size;
    const std::uint64_t h = hidden_size;
    const std::uint64_t o = output_size;
    if (num_layers == 0) return (i + 1) * o;

    // Four gates, each with input weights, recurrent weights and one bias vector.
    const std::uint64_t first_layer = h * (4 * (i + h) + 4);
    // Later layers read the previous layer's hidden state instead of the input.
    const std::uint64_t further_layers = (num_layers - 1) * (h * (8 * h + 4));
    const std::uint64_t output_layer = (h + 1) * o;
    return first_layer + further_layers + output_layer;
}

std::string LstmConfig::repr() const {
    return "LstmConfig(input_size=" + std::to_string(input_size) +
           ", hidden_size=" + std::to_string(hidden_size) +
           ", output_size=" + std::to_string(output_size) +
           ", num_layers=" + std::to_string(num_layers) +
           ", dropout=" + common::shortest_text(dropout) +
           ", params=" + std::to_string(param_count()) + ")";
}

}  // namespace tarmelix::dl
