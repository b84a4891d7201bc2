// Python surface of the rolling windows, returns and moving averages.
//
// FIXED TEXTS: every name, docstring, dict key, message and representation written here is
// the module's public contract, compared byte for byte by callers and tests; do not reword or
// "fix" any of them.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tarmelix/core/moving_average.hpp"
#include "tarmelix/core/time_series.hpp"
#include "tarmelix/py/binding/binding.hpp"
#include "tarmelix/py/surfaces.hpp"

namespace tarmelix::py {
namespace {

using binding::Param;
using core::MovingAverage;

struct PySma {
    static constexpr const char* name = "py_sma";
    static constexpr const char* doc = "Simple Moving Average.";
    static constexpr std::array params = {Param{"prices"}, Param{"window"}};
    // window arrives as an unsigned 64-bit integer; the result type is whatever MovingAverage::sma
    // returns, converted on the way out.
    static auto call(std::vector<double> prices, std::uint64_t window) {
        return MovingAverage::sma(prices, window);
    }
};

struct PyEma {
    static constexpr const char* name = "py_ema";
    static constexpr const char* doc = "Exponential Moving Average.";
    static constexpr std::array params = {Param{"prices"}, Param{"window"}};
    static auto call(std::vector<double> prices, std::uint64_t window) {
        // Same parameters as py_sma; only the core function differs.
        return MovingAverage::ema(prices, window);
    }
};

struct PyRollingMean {
    static constexpr const char* name = "py_rolling_mean";
    static constexpr const char* doc = "Rolling mean over a sliding window.";
    static constexpr std::array params = {Param{"prices"}, Param{"window"}};
    static auto call(std::vector<double> prices, std::uint64_t window) {
        return core::rolling_mean(prices, window);
    }
};

struct PyRollingStd {
    static constexpr const char* name = "py_rolling_std";
    static constexpr const char* doc = "Rolling standard deviation over a sliding window.";
    static constexpr std::array params = {Param{"prices"}, Param{"window"}};
    static auto call(std::vector<double> prices, std::uint64_t window) {
        return core::rolling_std(prices, window);
    }
};

struct PyLogReturns {
    static constexpr const char* name = "py_log_returns";
    static constexpr const char* doc = "Log returns from a price series.";
    static constexpr std::array params = {Param{"prices"}};
    // The true argument selects log returns from compute_returns, matching this function's name
    // and docstring.
    static auto call(std::vector<double> prices) { return core::compute_returns(prices, true); }
};

struct Compute {
    static constexpr const char* name = "compute";
    static constexpr const char* doc =
        "Compute a moving average.\n\n"
        "* `kind` \xe2\x80\x94 `\"sma\"`, `\"ema\"`, or `\"wma\"`.";
    static constexpr std::array params = {Param{"prices"}, Param{"window"}, Param{"kind"}};
    // The Stateless instance carries nothing and is ignored; it exists so compute can be a method
    // of MovingAverage.
    static auto call(const binding::Stateless&, std::vector<double> prices, std::uint64_t window,
                     std::string kind) {
        // The kind text is resolved first, so value_or_raise turns an unknown name into a Python
        // exception before any averaging runs.
        const auto selected = binding::value_or_raise(core::moving_average_kind_named(kind));
        return MovingAverage::compute(prices, window, selected);
    }
};

struct MovingAverageClass {
    using Core = binding::Stateless;  // the core averages are free functions
    static constexpr const char* name = "MovingAverage";
    static constexpr const char* doc = "";
    static constexpr std::array<Param, 0> params{};
    // Every MovingAverage instance holds the same empty value.
    static Core construct() { return {}; }
    using methods = binding::List<Compute>;
};

}  // namespace

std::span<const binding::Registration> series_surface() {
    // MovingAverage comes first here, but the module's public order places it by its own list.
    static constexpr auto surface =
        binding::registrations<MovingAverageClass, PySma, PyEma, PyRollingMean, PyRollingStd,
                               PyLogReturns>();
    return surface;
}

}  // namespace tarmelix::py
