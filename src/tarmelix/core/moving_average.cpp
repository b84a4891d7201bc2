// FIXED TEXTS: the messages, representations and log events written here are compared byte for
// byte by callers and tests; do not reword them.

#include "tarmelix/core/moving_average.hpp"

#include <algorithm>
#include <string>

#include "tarmelix/common/unicode.hpp"
#include "tarmelix/core/sliding_window.hpp"
#include "tarmelix/core/written_series.hpp"

namespace tarmelix::core {
namespace {

double first_window_sum(std::span<const double> prices, std::size_t window) {
    double sum = 0.0;
    for (std::size_t i = 0; i < window; ++i) sum += prices[i];
    return sum;
}

// Weighted sum of a window in two pieces. The newest-end piece (a block prefix) keeps
// sum_x = sum of values and weighted = sum of (position in piece + 1) * value; the oldest-end
// piece (a block suffix) keeps the same with positions counted from its own start. Joining an
// older piece of `count` values to a newer piece shifts the newer piece's weights by `count`.
struct WeightedWindow {
    double count = 0.0;
    double sum_x = 0.0;
    double weighted = 0.0;

    void push_back(double x) {
        count += 1.0;
        sum_x += x;
        weighted += count * x;
    }
    void push_front(double x) {
        count += 1.0;
        sum_x += x;
        weighted += sum_x;
    }
    static WeightedWindow merged(const WeightedWindow& older, const WeightedWindow& newer) {
        return {older.count + newer.count, older.sum_x + newer.sum_x,
                older.weighted + newer.weighted + older.count * newer.sum_x};
    }
};

}  // namespace

MovingAverage::Written MovingAverage::check_window(std::uint64_t window) {
    if (window == 0) return std::unexpected(MathError::invalid_parameter("window must be > 0"));
    return {};
}

MovingAverage::Written MovingAverage::sma_into(std::span<const double> prices, std::uint64_t window,
                                               std::span<double> out) {
    if (auto valid = check_window(window); !valid) return valid;
    if (detail::fill_before_first_window(out, window)) return {};
    const std::size_t n = prices.size();
    const double divisor = static_cast<double>(window);
    double sum = first_window_sum(prices, window);
    out[window - 1] = sum / divisor;
    // A running sum: each step adds the difference of the entering and leaving values. The
    // sums of a short stretch are stored first and divided afterwards in a loop that the
    // compiler turns into packed divisions: the same quotients, but the divider no longer
    // paces the chain of additions.
    constexpr std::size_t kStretch = 32;
    for (std::size_t begin = window; begin < n; begin += kStretch) {
        const std::size_t end = std::min(begin + kStretch, n);
        for (std::size_t i = begin; i < end; ++i) {
            sum = sum + (prices[i] - prices[i - window]);
            out[i] = sum;
        }
        for (std::size_t i = begin; i < end; ++i) out[i] = out[i] / divisor;
    }
    return {};
}

MovingAverage::Written MovingAverage::ema_into(std::span<const double> prices, std::uint64_t window,
                                               std::span<double> out) {
    if (auto valid = check_window(window); !valid) return valid;
    if (detail::fill_before_first_window(out, window)) return {};
    const std::size_t n = prices.size();
    double average = first_window_sum(prices, window) / static_cast<double>(window);
    out[window - 1] = average;
    const double alpha = 2.0 / (static_cast<double>(window) + 1.0);
    for (std::size_t i = window; i < n; ++i) {
        average = average * (1.0 - alpha) + prices[i] * alpha;
        out[i] = average;
    }
    return {};
}

MovingAverage::Written MovingAverage::wma_into(std::span<const double> prices, std::uint64_t window,
                                               std::span<double> out) {
    if (auto valid = check_window(window); !valid) return valid;
    if (detail::fill_before_first_window(out, window)) return {};
    // window * (window + 1) as an integer product, then halved in floating point.
    const double divisor = static_cast<double>(window * (window + 1)) * 0.5;
    detail::for_each_window<WeightedWindow>(
        prices, window,
        [&](std::size_t i, const WeightedWindow& w) { out[i] = w.weighted / divisor; });
    return {};
}

MovingAverage::Series MovingAverage::sma(std::span<const double> prices, std::uint64_t window) {
    return detail::written_to_new_vector(
        prices.size(), [&](std::span<double> out) { return sma_into(prices, window, out); });
}

MovingAverage::Series MovingAverage::ema(std::span<const double> prices, std::uint64_t window) {
    return detail::written_to_new_vector(
        prices.size(), [&](std::span<double> out) { return ema_into(prices, window, out); });
}

MovingAverage::Series MovingAverage::wma(std::span<const double> prices, std::uint64_t window) {
    return detail::written_to_new_vector(
        prices.size(), [&](std::span<double> out) { return wma_into(prices, window, out); });
}

std::expected<MovingAverageKind, ArgumentError> moving_average_kind_named(std::string_view name) {
    const std::string lowered = unicode::to_lower(name);
    for (std::size_t i = 0; i < kMovingAverageKindNames.size(); ++i)
        if (lowered == kMovingAverageKindNames[i]) return static_cast<MovingAverageKind>(i);
    return std::unexpected(ArgumentError::refused("unknown moving average kind: '" +
                                                  std::string(name) +
                                                  "'. Expected 'sma', 'ema', or 'wma'"));
}

MovingAverage::Series MovingAverage::compute(std::span<const double> prices, std::uint64_t window,
                                             MovingAverageKind kind) {
    if (auto valid = check_window(window); !valid) return std::unexpected(valid.error());
    if (prices.empty()) return std::vector<double>{};
    switch (kind) {
        case MovingAverageKind::Sma:
            return sma(prices, window);
        case MovingAverageKind::Ema:
            return ema(prices, window);
        case MovingAverageKind::Wma:
            return wma(prices, window);
    }
    return std::unexpected(MathError::invalid_parameter("unknown moving average kind"));
}

}  // namespace tarmelix::core
