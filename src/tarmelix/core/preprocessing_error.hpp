#pragma once

// Error kind of the feature scalers.

#include <cstdint>
#include <string>

namespace tarmelix::core {

struct PreprocessingError {
    enum class Kind { NotFitted, DimensionMismatch, EmptyData };
    Kind kind;
    std::uint64_t expected = 0;  // DimensionMismatch only
    std::uint64_t got = 0;       // DimensionMismatch only

    static PreprocessingError not_fitted() { return {Kind::NotFitted}; }
    static PreprocessingError empty_data() { return {Kind::EmptyData}; }
    static PreprocessingError dimension_mismatch(std::uint64_t expected, std::uint64_t got) {
        return {Kind::DimensionMismatch, expected, got};
    }

    std::string message() const {
        switch (kind) {
            case Kind::NotFitted:
                return "not fitted: call fit() before transform()";
            case Kind::EmptyData:
                return "empty data provided";
            case Kind::DimensionMismatch:
                break;
        }
        return "dimension mismatch: expected " + std::to_string(expected) + ", got " +
               std::to_string(got);
    }
};

}  // namespace tarmelix::core
