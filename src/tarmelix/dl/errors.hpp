#pragma once

// Error kinds of the deep-learning configurations. Each carries one message text, which the
// Python layer raises as ValueError unchanged.

#include <cstdint>
#include <string>

namespace tarmelix::dl {

// A Transformer's model width must split evenly across its attention heads.
struct HeadCountError {
    std::uint64_t d_model = 0;
    std::uint64_t num_heads = 0;

    std::string message() const {
        return "d_model (" + std::to_string(d_model) + ") must be divisible by num_heads (" +
               std::to_string(num_heads) + ")";
    }
};

}  // namespace tarmelix::dl
