// The array surface: series and risk kernels of the numerics core over the columns of NumPy
// arrays, with the interpreter lock released while they run. The Python side (tarmelix.array)
// shapes the arrays: every function here takes a 2-D float64 input whose columns are the
// series, output arrays it fills, and the thread count (0: every core); it returns the columns
// that failed, with the core's message.

#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>
#include <nanobind/stl/pair.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tarmelix/core/indicators.hpp"
#include "tarmelix/core/moving_average.hpp"
#include "tarmelix/core/portfolio_metrics.hpp"
#include "tarmelix/core/time_series.hpp"
#include "tarmelix/core/transforms.hpp"
#include "tarmelix/native/columns.hpp"
#include "tarmelix/native/ndarrays.hpp"
#include "tarmelix/native/surfaces.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace tarmelix::native {
namespace {

using Failures = std::vector<std::pair<std::size_t, std::string>>;
using Outputs = std::span<const std::span<double>>;
using Series = std::span<const double>;

constexpr OutputShape kSeries{.series = true};
constexpr OutputShape kFigure{.series = false, .figures = 1};

// A refused parameter is the caller's mistake whatever the data: it raises before anything runs.
template <class Status>
void check(const Status& status) {
    if (!status) throw nb::value_error(status.error().message().c_str());
}

template <class Kernel>
Failures run(const In& values, std::initializer_list<const Out*> outs, OutputShape shape,
             std::size_t threads, const Kernel& kernel) {
    // The kernels write every row of every column: an output of another shape is refused
    // rather than written past its end.
    const std::size_t rows = shape.rows_for(values.shape(0));
    std::vector<Matrix<double>> out_views;
    for (const Out* out : outs) {
        require_shape("an output", out->shape(0), out->shape(1), rows, values.shape(1));
        out_views.push_back(matrix_view<double>(*out));
    }
    std::vector<ColumnFailure> failed;
    {
        nb::gil_scoped_release unlocked;
        failed = for_each_column(matrix_view<const double>(values), std::span(out_views), shape,
                                 threads, kernel);
    }
    Failures result;
    for (auto& f : failed) result.emplace_back(f.column, std::move(f.message));
    return result;
}

// ---- Series: one output as long as the input ----

template <auto Into, auto Check>
Failures windowed(const In& values, const Out& out, std::uint64_t window, std::size_t threads) {
    check(Check(window));
    return run(values, {&out}, kSeries, threads,
               [window](Series x, Outputs o) { return outcome_of(Into(x, window, o[0])); });
}

Failures returns(const In& values, const Out& out, bool log, std::size_t threads) {
    return run(values, {&out}, OutputShape{.series = true, .lag = 1}, threads,
               [log](Series x, Outputs o) {
                   return outcome_of(core::compute_returns_into(x, log, o[0]));
               });
}

Failures rsi(const In& values, const Out& out, std::uint64_t period, std::size_t threads) {
    check(core::check_rsi_period(period));
    return run(values, {&out}, kSeries, threads, [period](Series x, Outputs o) {
        return outcome_of(core::relative_strength_index_into(x, period, o[0]));
    });
}

Failures bollinger_bands(const In& values, const Out& upper, const Out& middle, const Out& lower,
                         std::uint64_t window, double num_std, std::size_t threads) {
    check(core::MovingAverage::check_window(window));
    return run(
        values, {&upper, &middle, &lower}, kSeries, threads,
        [window, num_std](Series x, Outputs o) {
            return outcome_of(core::bollinger_bands_into(x, window, num_std, o[0], o[1], o[2]));
        });
}

Failures normalize(const In& values, const Out& out, std::size_t threads) {
    return run(values, {&out}, kSeries, threads, [](Series x, Outputs o) -> Outcome {
        core::normalize_into(x, o[0]);
        return std::nullopt;
    });
}

Failures softmax(const In& values, const Out& out, std::size_t threads) {
    return run(values, {&out}, kSeries, threads, [](Series x, Outputs o) -> Outcome {
        std::copy(x.begin(), x.end(), o[0].begin());
        core::softmax(o[0]);
        return std::nullopt;
    });
}

// ---- Figures: a fixed number of values per column ----

template <class Figure>
Outcome write_figure(const Figure& figure, std::span<double> out) {
    if (!figure) return figure.error().message();
    out[0] = *figure;
    return std::nullopt;
}

Failures volatility(const In& values, const Out& out, double annual_factor, std::size_t threads) {
    return run(values, {&out}, kFigure, threads, [annual_factor](Series x, Outputs o) {
        return write_figure(core::Volatility::realized(x, annual_factor), o[0]);
    });
}

Failures sharpe_ratio(const In& values, const Out& out, double risk_free, std::size_t threads) {
    return run(values, {&out}, kFigure, threads, [risk_free](Series x, Outputs o) {
        return write_figure(core::sharpe_ratio(x, risk_free), o[0]);
    });
}

Failures max_drawdown(const In& values, const Out& out, std::size_t threads) {
    // The kernel sees a column from its first number on, so an empty series here is a column
    // with no number at all (when there are rows): its drawdown is unknown, not 0.
    const bool has_rows = values.shape(0) > 0;
    return run(values, {&out}, kFigure, threads, [has_rows](Series x, Outputs o) -> Outcome {
        o[0][0] = x.empty() && has_rows ? kNaN : core::max_drawdown_of_prices(x);
        return std::nullopt;
    });
}

// The ten figures of RiskMetrics.compute, in the order of risk_metric_names.
Failures risk_metrics(const In& values, const Out& out, double risk_free, std::size_t threads) {
    return run(values, {&out},
               OutputShape{.series = false, .figures = core::kRiskFigureNames.size()}, threads,
               [risk_free](Series x, Outputs o) -> Outcome {
                   const auto figures = core::daily_risk_figures(x, risk_free);
                   if (!figures) return figures.error().message();
                   std::ranges::copy(*figures, o[0].begin());
                   return std::nullopt;
               });
}

}  // namespace

void define_array(nb::module_& m) {
    using core::MovingAverage;
    m.def("sma", &windowed<MovingAverage::sma_into, MovingAverage::check_window>, "values"_a,
          "out"_a.noconvert(), "window"_a, "threads"_a);
    m.def("ema", &windowed<MovingAverage::ema_into, MovingAverage::check_window>, "values"_a,
          "out"_a.noconvert(), "window"_a, "threads"_a);
    m.def("wma", &windowed<MovingAverage::wma_into, MovingAverage::check_window>, "values"_a,
          "out"_a.noconvert(), "window"_a, "threads"_a);
    m.def("rolling_mean", &windowed<core::rolling_mean_into, core::check_rolling_window>,
          "values"_a, "out"_a.noconvert(), "window"_a, "threads"_a);
    m.def("rolling_std", &windowed<core::rolling_std_into, core::check_rolling_window>, "values"_a,
          "out"_a.noconvert(), "window"_a, "threads"_a);
    m.def("returns", &returns, "values"_a, "out"_a.noconvert(), "log"_a, "threads"_a);
    m.def("rsi", &rsi, "values"_a, "out"_a.noconvert(), "period"_a, "threads"_a);
    m.def("bollinger_bands", &bollinger_bands, "values"_a, "upper"_a.noconvert(),
          "middle"_a.noconvert(), "lower"_a.noconvert(), "window"_a, "num_std"_a, "threads"_a);
    m.def("normalize", &normalize, "values"_a, "out"_a.noconvert(), "threads"_a);
    m.def("softmax", &softmax, "values"_a, "out"_a.noconvert(), "threads"_a);
    m.def("volatility", &volatility, "values"_a, "out"_a.noconvert(), "annual_factor"_a,
          "threads"_a);
    m.def("sharpe_ratio", &sharpe_ratio, "values"_a, "out"_a.noconvert(), "risk_free"_a,
          "threads"_a);
    m.def("max_drawdown", &max_drawdown, "values"_a, "out"_a.noconvert(), "threads"_a);
    m.def("risk_metrics", &risk_metrics, "values"_a, "out"_a.noconvert(), "risk_free"_a,
          "threads"_a);
    m.def("risk_metric_names", [] {
        return std::vector<std::string>(core::kRiskFigureNames.begin(),
                                        core::kRiskFigureNames.end());
    });
}

}  // namespace tarmelix::native
