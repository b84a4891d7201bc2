#pragma once

// Error kinds of the deep-learning configurations. The Python layer raises their messages as
// ValueError unchanged.
//
// FIXED TEXTS: the messages, representations and log events written here are compared byte for
// byte by callers and tests; do not reword them.

#include <cstdint>
#include <string>

#include "tarmelix/common/error_kind.hpp"

namespace tarmelix::dl {

enum class HeadCountErrorKind {
    NotDivisible,  // the model width does not split evenly across the attention heads
};

struct HeadCountError : common::ErrorWithKind<HeadCountErrorKind> {
    static HeadCountError not_divisible(std::uint64_t d_model, std::uint64_t num_heads) {
        return {{HeadCountErrorKind::NotDivisible, "d_model (" + std::to_string(d_model) +
                                                       ") must be divisible by num_heads (" +
                                                       std::to_string(num_heads) + ")"}};
    }
};

}  // namespace tarmelix::dl
