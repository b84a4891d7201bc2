#pragma once

// Error kinds of the numerics core. Each carries one message text, which the Python layer raises
// as ValueError unchanged.

#include <cstdint>
#include <string>

namespace tarmelix::core {

// Errors of the time-series functions (rolling windows, returns).
struct TimeSeriesError {
    enum class Kind { InsufficientData, Computation };
    Kind kind;
    std::uint64_t need = 0;
    std::uint64_t got = 0;
    std::string text;

    static TimeSeriesError insufficient_data(std::uint64_t need, std::uint64_t got) {
        return {Kind::InsufficientData, need, got, {}};
    }
    static TimeSeriesError computation(std::string text) {
        return {Kind::Computation, 0, 0, std::move(text)};
    }
    std::string message() const {
        if (kind == Kind::InsufficientData)
            return "insufficient data: need at least " + std::to_string(need) + " bars, got " +
                   std::to_string(got);
        return "computation error: " + text;
    }
};

// Errors of the math functions (moving averages, indicators, transforms, portfolio metrics).
struct MathError {
    enum class Kind { InsufficientData, InvalidParameter };
    Kind kind;
    std::uint64_t need = 0;
    std::uint64_t got = 0;
    std::string text;

    static MathError insufficient_data(std::uint64_t need, std::uint64_t got) {
        return {Kind::InsufficientData, need, got, {}};
    }
    static MathError invalid_parameter(std::string text) {
        return {Kind::InvalidParameter, 0, 0, std::move(text)};
    }
    std::string message() const {
        if (kind == Kind::InsufficientData)
            return "insufficient data: need at least " + std::to_string(need) + " elements, got " +
                   std::to_string(got);
        return "invalid parameter: " + text;
    }
};

}  // namespace tarmelix::core
