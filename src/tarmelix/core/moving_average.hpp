#pragma once

// Simple, exponential and weighted moving averages.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "tarmelix/core/argument_error.hpp"
#include "tarmelix/core/errors.hpp"

namespace tarmelix::core {

enum class MovingAverageKind { Sma = 0, Ema = 1, Wma = 2 };

// Each kind's name, indexed by the enum.
inline constexpr std::array<std::string_view, 3> kMovingAverageKindNames = {"sma", "ema", "wma"};

// The kind a name gives in any case ("SMA", "Ema"); any other name is refused with "unknown
// moving average kind: '{name}'. Expected 'sma', 'ema', or 'wma'" (a fixed text).
std::expected<MovingAverageKind, ArgumentError> moving_average_kind_named(std::string_view name);

struct MovingAverage {
    using Series = std::expected<std::vector<double>, MathError>;
    using Written = std::expected<void, MathError>;

    // Refuses a window of 0, the one parameter every average checks before looking at data.
    static Written check_window(std::uint64_t window);

    // Running-sum simple moving average.
    static Series sma(std::span<const double> prices, std::uint64_t window);
    // Exponential moving average seeded with the mean of the first window, alpha 2/(window+1).
    static Series ema(std::span<const double> prices, std::uint64_t window);
    // Linearly weighted moving average: the newest value weighs `window`, the oldest 1.
    static Series wma(std::span<const double> prices, std::uint64_t window);

    // The same averages written into `out`, which has the length of `prices`, for callers that
    // own the memory (arrays, many columns); the functions above allocate and call these.
    static Written sma_into(std::span<const double> prices, std::uint64_t window,
                            std::span<double> out);
    static Written ema_into(std::span<const double> prices, std::uint64_t window,
                            std::span<double> out);
    static Written wma_into(std::span<const double> prices, std::uint64_t window,
                            std::span<double> out);

    static Series compute(std::span<const double> prices, std::uint64_t window,
                          MovingAverageKind kind);
};

}  // namespace tarmelix::core
