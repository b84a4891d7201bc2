#pragma once

// Configuration of a dense autoencoder: encoder widths down to a bottleneck, decoder widths
// back up, and a reconstruction layer of the input's width.

#include <cstdint>
#include <string>
#include <vector>

namespace tarmelix::dl {

struct AutoencoderConfig {
    std::vector<std::uint64_t> encoder_dims;  // outermost first; the last is the bottleneck
    std::vector<std::uint64_t> decoder_dims;  // innermost first; derived once, at construction
    std::uint64_t input_dim;
    double dropout = 0.1;
    bool batch_norm = true;  // adds a scale and a shift per hidden unit

    explicit AutoencoderConfig(std::uint64_t input_dim)
        : encoder_dims{input_dim / 2, input_dim / 4, input_dim / 8},
          decoder_dims{input_dim / 4, input_dim / 2},
          input_dim(input_dim) {}

    // Replaces the encoder only: the decoder keeps the widths derived at construction.
    AutoencoderConfig& set_encoder_dims(std::vector<std::uint64_t> dims) {
        encoder_dims = std::move(dims);
        return *this;
    }

    // The bottleneck width: the last encoder width, or the input width without an encoder.
    std::uint64_t latent_dim() const {
        return encoder_dims.empty() ? input_dim : encoder_dims.back();
    }

    // Trainable parameters, wrapping modulo 2^64.
    std::uint64_t param_count() const;

    // "AutoencoderConfig(input_dim=.., encoder_dims=[a, b], latent_dim=.., params=..)"
    std::string repr() const;
};

}  // namespace tarmelix::dl
