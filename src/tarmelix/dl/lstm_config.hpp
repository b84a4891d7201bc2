#pragma once

// Configuration of a stacked LSTM network with a dense output layer.

#include <cstdint>
#include <string>

namespace tarmelix::dl {

struct LstmConfig {
    std::uint64_t input_size;
    std::uint64_t hidden_size;
    std::uint64_t output_size;
    std::uint64_t num_layers = 2;
    double dropout = 0.2;  // stored as given; nothing here validates it
    bool bias = true;      // kept for the record; no estimate reads it

    LstmConfig(std::uint64_t input_size, std::uint64_t hidden_size, std::uint64_t output_size)
        : input_size(input_size), hidden_size(hidden_size), output_size(output_size) {}

    LstmConfig& set_num_layers(std::uint64_t n) {
        num_layers = n;
        return *this;
    }
    LstmConfig& set_dropout(double p) {
        dropout = p;
        return *this;
    }

    // Trainable parameters, wrapping modulo 2^64. With zero layers no recurrent layer exists,
    // so only the output layer remains and it is fed by the input directly: (I + 1) x O.
    std::uint64_t param_count() const;

    // "LstmConfig(input_size=.., hidden_size=.., output_size=.., num_layers=.., dropout=..,
    // params=..)"
    std::string repr() const;
};

}  // namespace tarmelix::dl
