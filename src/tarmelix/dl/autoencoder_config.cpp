// FIXED TEXTS: the messages, representations and log events written here are compared byte for
// byte by callers and tests; do not reword them.

#include "tarmelix/dl/autoencoder_config.hpp"

namespace tarmelix::dl {

std::uint64_t AutoencoderConfig::param_count() const {
    std::uint64_t total = 0;
    std::uint64_t previous = input_dim;
    auto add_hidden = [&](std::uint64_t width) {
        total += width * (previous + 1);
        if (batch_norm) total += 2 * width;
        previous = width;
    };
    for (std::uint64_t width : encoder_dims) add_hidden(width);
    for (std::uint64_t width : decoder_dims) add_hidden(width);
    // The reconstruction layer is the output, so it carries no normalisation.
    total += input_dim * (previous + 1);
    return total;
}

std::string AutoencoderConfig::repr() const {
    std::string dims = "[";
    for (std::size_t k = 0; k < encoder_dims.size(); ++k) {
        if (k > 0) dims += ", ";
        dims += std::to_string(encoder_dims[k]);
    }
    dims += "]";
    return "AutoencoderConfig(input_dim=" + std::to_string(input_dim) + ", encoder_dims=" + dims +
           ", latent_dim=" + std::to_string(latent_dim()) +
           ", params=" + std::to_string(param_count()) + ")";
}

}  // namespace tarmelix::dl
