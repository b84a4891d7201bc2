#pragma once

// Error kind of the feature scalers.
//
// FIXED TEXTS: the messages, representations and log events written here are compared byte for
// byte by callers and tests; do not reword them.

#include <cstdint>
#include <string>

#include "tarmelix/common/error_kind.hpp"

namespace tarmelix::core {

enum class PreprocessingErrorKind {
    NotFitted,          // transform() before fit()
    DimensionMismatch,  // rows of another width than the data the scaler was fitted on
    EmptyData,          // fit() on no rows
};

struct PreprocessingError : common::ErrorWithKind<PreprocessingErrorKind> {
    static PreprocessingError not_fitted() {
        return {{PreprocessingErrorKind::NotFitted, "not fitted: call fit() before transform()"}};
    }
    static PreprocessingError empty_data() {
        return {{PreprocessingErrorKind::EmptyData, "empty data provided"}};
    }
    static PreprocessingError dimension_mismatch(std::uint64_t expected, std::uint64_t got) {
        return {{PreprocessingErrorKind::DimensionMismatch, "dimension mismatch: expected " +
                                                                std::to_string(expected) +
                                                                ", got " + std::to_string(got)}};
    }
};

}  // namespace tarmelix::core
