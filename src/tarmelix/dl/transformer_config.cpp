// FIXED TEXTS: the messages, representations and log events written here are compared byte for
// byte by callers and tests; do not reword them.

#include "tarmelix/dl/transformer_config.hpp"

namespace tarmelix::dl {

std::expected<void, HeadCountError> TransformerEncoderConfig::set_num_heads(std::uint64_t n) {
    // Zero heads cannot divide anything; refuse it with the same message instead of dividing.
    if (n == 0 || d_model % n != 0)
        return std::unexpected(HeadCountError::not_divisible(d_model, n));
    num_heads = n;
    return {};
}

std::uint64_t TransformerEncoderConfig::param_count() const {
    const std::uint64_t d = d_model;
    const std::uint64_t f = d_ff;
    // Input projection with bias, plus one learned position vector per position.
    const std::uint64_t embedding = d * (input_size + max_seq_len + 1);
    const std::uint64_t head = num_classes * (d + 1);
    // Q, K, V and output projections with biases, two feed-forward layers with biases and two
    // normalisations (scale and shift each).
    const std::uint64_t per_layer = d * (4 * d + 2 * f + 8) + f + d;
    return embedding + head + num_layers * per_layer;
}

std::string TransformerEncoderConfig::repr() const {
    return "TransformerConfig(input_size=" + std::to_string(input_size) +
           ", d_model=" + std::to_string(d_model) + ", num_classes=" + std::to_string(num_classes) +
           ", num_heads=" + std::to_string(num_heads) +
           ", num_layers=" + std::to_string(num_layers) +
           ", params=" + std::to_string(param_count()) + ")";
}

}  // namespace tarmelix::dl
