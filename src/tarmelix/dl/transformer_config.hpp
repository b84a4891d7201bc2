#pragma once

// Configuration of a Transformer encoder with an input projection, a learned position table
// and a classification head.

#include <cstdint>
#include <expected>
#include <string>

#include "tarmelix/dl/errors.hpp"

namespace tarmelix::dl {

struct TransformerEncoderConfig {
    std::uint64_t d_model;
    std::uint64_t num_heads = 8;  // the divisibility rule is enforced by the setter only
    std::uint64_t num_layers = 4;
    std::uint64_t d_ff;  // 4 x d_model (wrapping), fixed at construction
    double dropout = 0.1;
    std::uint64_t max_seq_len = 512;
    std::uint64_t input_size;
    std::uint64_t num_classes;
    bool norm_first = true;  // kept for the record; no estimate reads it

    TransformerEncoderConfig(std::uint64_t input_size, std::uint64_t d_model,
                             std::uint64_t num_classes)
        : d_model(d_model), d_ff(4 * d_model), input_size(input_size), num_classes(num_classes) {}

    // Stores n when d_model splits evenly into n heads; otherwise (zero heads included) the
    // config is left untouched and the error names both numbers.
    std::expected<void, HeadCountError> set_num_heads(std::uint64_t n);

    TransformerEncoderConfig& set_num_layers(std::uint64_t n) {
        num_layers = n;
        return *this;
    }

    // Trainable parameters, wrapping modulo 2^64. The head count does not change the total:
    // the heads only partition the same projections.
    std::uint64_t param_count() const;

    // "TransformerConfig(input_size=.., d_model=.., num_classes=.., num_heads=.., num_layers=..,
    // params=..)" -- the Python-facing class name.
    std::string repr() const;
};

}  // namespace tarmelix::dl
