#pragma once

// Error kinds of the numerics core's series functions. The Python layer raises their messages
// as ValueError unchanged.
//
// FIXED TEXTS: the messages, representations and log events written here are compared byte for
// byte by callers and tests; do not reword them.

#include <cstdint>
#include <string>

#include "tarmelix/common/error_kind.hpp"

namespace tarmelix::core {

namespace detail {
inline std::string insufficient_data_text(std::uint64_t need, std::uint64_t got,
                                          const char* units) {
    return "insufficient data: need at least " + std::to_string(need) + " " + units + ", got " +
           std::to_string(got);
}
}  // namespace detail

enum class TimeSeriesErrorKind {
    InsufficientData,  // fewer bars than the window or the computation needs
    Computation,       // the computation itself could not produce a value
};

// Errors of the time-series functions (rolling windows, returns).
struct TimeSeriesError : common::ErrorWithKind<TimeSeriesErrorKind> {
    static TimeSeriesError insufficient_data(std::uint64_t need, std::uint64_t got) {
        return {{TimeSeriesErrorKind::InsufficientData,
                 detail::insufficient_data_text(need, got, "bars")}};
    }
    static TimeSeriesError computation(const std::string& what) {
        return {{TimeSeriesErrorKind::Computation, "computation error: " + what}};
    }
};

enum class MathErrorKind {
    InsufficientData,  // fewer elements than the computation needs
    InvalidParameter,  // a parameter outside its domain (a window of 0, a negative period)
};

// Errors of the math functions (moving averages, indicators, transforms, portfolio metrics).
struct MathError : common::ErrorWithKind<MathErrorKind> {
    static MathError insufficient_data(std::uint64_t need, std::uint64_t got) {
        return {{MathErrorKind::InsufficientData,
                 detail::insufficient_data_text(need, got, "elements")}};
    }
    static MathError invalid_parameter(const std::string& what) {
        return {{MathErrorKind::InvalidParameter, "invalid parameter: " + what}};
    }
};

}  // namespace tarmelix::core
