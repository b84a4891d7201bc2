/*
 * Builds rolling means, rolling sample deviations and period returns over a series. Each *_into
 * kernel first checks its input and writes NaN where no full window ends yet. It then fills the
 * remaining positions through a windowing helper. The vector-returning forms size a new vector,
 * hand it to the matching kernel through written_to_new_vector, and pass any error on unchanged.
 */
#include "tarmelix/core/time_series.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tarmelix/core/numeric.hpp"
#include "tarmelix/core/rolling_deviation.hpp"
#include "tarmelix/core/sliding_window.hpp"
#include "tarmelix/core/written_series.hpp"

namespace tarmelix::core {
namespace {

// Running sum carried through the windows. Adding at either end gives the same sum, and two
// partial sums merge by addition.
struct WindowSum {
    double sum = 0.0;
    void push_back(double x) { sum += x; }
    void push_front(double x) { sum += x; }
    static WindowSum merged(const WindowSum& older, const WindowSum& newer) {
        return {older.sum + newer.sum};
    }
};

}  // namespace

TimeSeriesStatus check_rolling_window(std::uint64_t window) {
    if (window == 0) return std::unexpected(TimeSeriesError::computation("window must be > 0"));
    return {};
}

TimeSeriesStatus rolling_mean_into(std::span<const double> values, std::uint64_t window,
                                   std::span<double> out) {
    if (auto valid = check_rolling_window(window); !valid) return valid;
    detail::fill_before_first_window(out, window);
    // Only full windows are reported, so the divisor is always the window length. For example,
    // values {1, 2, 3, 4} with window 2 give {NaN, 1.5, 2.5, 3.5}.
    const double divisor = static_cast<double>(window);
    detail::for_each_window<WindowSum>(
        values, window, [&](std::size_t i, const WindowSum& w) { out[i] = w.sum / divisor; });
    return {};
}

TimeSeriesStatus rolling_std_into(std::span<const double> values, std::uint64_t window,
                                  std::span<double> out) {
    if (auto valid = check_rolling_window(window); !valid) return valid;
    // A window of 1 has no deviation: NaN throughout, as where no window ends.
    if (window == 1) {
        std::fill(out.begin(), out.end(), kNaN);
        return {};
    }
    detail::fill_before_first_window(out, window);
    detail::for_each_rolling_deviation(
        values, window, [&](std::size_t i, double deviation) { out[i] = deviation; });
    return {};
}

TimeSeriesStatus compute_returns_into(std::span<const double> values, bool log,
                                      std::span<double> out) {
    const std::size_t n = values.size();
    // out must hold n - 1 values, because return i - 1 relates values[i - 1] to values[i].
    if (n < 2) return std::unexpected(TimeSeriesError::insufficient_data(2, n));
    for (std::size_t i = 1; i < n; ++i) {
        const double previous = values[i - 1];
        // In the log form, a previous value that counts as zero yields 0.0 instead of being
        // divided by. Otherwise 100 followed by 110 gives log(1.1), about 0.0953.
        if (!log)
            out[i - 1] = guarded_simple_return(previous, values[i]);
        else
            out[i - 1] = counts_as_zero(previous) ? 0.0 : std::log(values[i] / previous);
    }
    return {};
}

std::expected<std::vector<double>, TimeSeriesError> rolling_mean(std::span<const double> values,
                                                                 std::uint64_t window) {
    return detail::written_to_new_vector(values.size(), [&](std::span<double> out) {
        return rolling_mean_into(values, window, out);
    });
}

std::expected<std::vector<double>, TimeSeriesError> rolling_std(std::span<const double> values,
                                                                std::uint64_t window) {
    return detail::written_to_new_vector(values.size(), [&](std::span<double> out) {
        return rolling_std_into(values, window, out);
    });
}

// The empty check keeps values.size() - 1 from wrapping to the largest size_t when the vector is
// sized.
std::expected<std::vector<double>, TimeSeriesError> compute_returns(std::span<const double> values,
                                                                    bool log) {
    // Fewer than two values: the call below refuses them before writing anything.
    return detail::written_to_new_vector(
        values.empty() ? 0 : values.size() - 1,
        [&](std::span<double> out) { return compute_returns_into(values, log, out); });
}

}  // namespace tarmelix::core
