// Python surface of the indicators, transforms, risk metrics, position sizing, drawdown
// tracking and feature scalers.
//
// FIXED TEXTS: every name, docstring, dict key, message and representation written here is
// the module's public contract, compared byte for byte by callers and tests; do not reword or
// "fix" any of them.

#include <array>
#include <cstdint>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "tarmelix/core/drawdown_tracker.hpp"
#include "tarmelix/core/indicators.hpp"
#include "tarmelix/core/kelly.hpp"
#include "tarmelix/core/matrix.hpp"
#include "tarmelix/core/portfolio_metrics.hpp"
#include "tarmelix/core/scalers.hpp"
#include "tarmelix/core/transforms.hpp"
#include "tarmelix/py/binding/binding.hpp"
#include "tarmelix/py/surfaces.hpp"

namespace tarmelix::py {
namespace {

using binding::Param;

using binding::value_or_raise;

// ---- Indicators and transforms ----

struct PyRsi {
    // A declaration without a Core becomes a module function: name is its Python name, params
    // names its arguments in the order call takes them, and call's parameter and return types set
    // the conversions on each side.
    static constexpr const char* name = "py_rsi";
    static constexpr const char* doc = "Relative Strength Index (Wilder's smoothing).";
    static constexpr std::array params = {Param{"prices"}, Param{"period"}};
    // Both parameters are required because neither Param carries a default; prices arrives as its
    // own vector, which the core function reads.
    static auto call(std::vector<double> prices, std::uint64_t period) {
        return core::relative_strength_index(prices, period);
    }
};

struct PyBollingerBands {
    static constexpr const char* name = "py_bollinger_bands";
    static constexpr const char* doc =
        "Bollinger Bands \xe2\x80\x94 returns `(upper, middle, lower)`.";
    static constexpr std::array params = {Param{"prices"}, Param{"window"}, Param{"num_std"}};
    static auto call(std::vector<double> prices, std::uint64_t window, double num_std) {
        // The core call returns a wrapped result, and value_or_raise unwraps it before the three
        // band vectors are read.
        auto bands = value_or_raise(core::bollinger_bands(prices, window, num_std));
        // The vectors are moved into the tuple, not copied, and the tuple keeps the upper, middle,
        // lower order the docstring promises.
        return std::tuple{std::move(bands.upper), std::move(bands.middle), std::move(bands.lower)};
    }
};

struct PyVolatility {
    static constexpr const char* name = "py_volatility";
    static constexpr const char* doc = "Annualized realized volatility from close prices.";
    // The second Param carries a default, which makes annual_factor optional; the signature line
    // shows it as annual_factor=252.0.
    static constexpr std::array params = {Param{"prices"}, Param{"annual_factor", 252.0}};
    static auto call(std::vector<double> prices, double annual_factor) {
        return core::Volatility::realized(prices, annual_factor);
    }
};

struct PyPortfolioReturns {
    static constexpr const char* name = "py_portfolio_returns";
    static constexpr const char* doc = "Weighted portfolio return: `sum(weights * asset_returns)`.";
    static constexpr std::array params = {Param{"weights"}, Param{"asset_returns"}};
    static auto call(std::vector<double> weights, std::vector<double> asset_returns) {
        return core::portfolio_return(weights, asset_returns);
    }
};

struct PyNormalize {
    static constexpr const char* name = "py_normalize";
    static constexpr const char* doc = "Min-max normalize a 1-D array to [0, 1].";
    static constexpr std::array params = {Param{"data"}};
    static auto call(std::vector<double> data) { return core::normalize(data); }
};

struct PySoftmax {
    static constexpr const char* name = "py_softmax";
    static constexpr const char* doc = "Numerically stable softmax.";
    static constexpr std::array params = {Param{"values"}};
    static auto call(std::vector<double> values) {
        core::softmax(values);  // in place on the converted copy
        // Returning the local moves it out, so the result reuses the converted buffer.
        return values;
    }
};

struct PySigmoid {
    static constexpr const char* name = "py_sigmoid";
    static constexpr const char* doc = "Logistic sigmoid function.";
    static constexpr std::array params = {Param{"x"}};
    // Takes and returns a single double, so no list conversion happens on either side.
    static double call(double x) { return core::sigmoid(x); }
};

// ---- Risk metrics ----

struct RiskMetricsCompute {
    // A method declaration: its call takes the instance's Core first, and params lists only the
    // arguments after it, so the signature line reads compute($self, returns, risk_free).
    static constexpr const char* name = "compute";
    static constexpr const char* doc =
        "Compute portfolio risk metrics from periodic returns.\n\n"
        "Returns a dict with: `sharpe`, `sortino`, `max_dd`, `annualized_return`,\n"
        "`annualized_vol`, `var`, `cvar`, `calmar`, `skewness`, `kurtosis`.";
    static constexpr std::array params = {Param{"returns"}, Param{"risk_free"}};
    static binding::ResultDict call(const binding::Stateless&, std::vector<double> returns,
                                    double risk_free) {
        // Built on the first call and kept in a static. The key order comes from kRiskFigureNames
        // and must match the order in which daily_risk_figures produces its figures, because
        // values are stored purely by position.
        static const binding::DictShape shape{std::span(core::kRiskFigureNames)};
        binding::ResultDict dict(shape);
        // Each figure fills the next key. One figure too many throws the too-many-values
        // logic_error, and one too few is caught when the returned dict is released.
        for (double figure : value_or_raise(core::daily_risk_figures(returns, risk_free)))
            dict.add(figure);
        return dict;
    }
};

struct RiskMetricsClass {
    using Core = binding::Stateless;
    // Declaring Core makes registration() treat this as a class. Stateless holds no data and
    // construct takes no arguments, so a RiskMetrics() instance serves only to reach compute.
    static constexpr const char* name = "RiskMetrics";
    static constexpr const char* doc = "";
    static constexpr std::array<Param, 0> params{};
    static Core construct() { return {}; }
    using methods = binding::List<RiskMetricsCompute>;
};

struct PySharpeRatio {
    static constexpr const char* name = "py_sharpe_ratio";
    static constexpr const char* doc =
        "Sharpe ratio: `(mean(returns) - risk_free) / std(returns)`.";
    static constexpr std::array params = {Param{"returns"}, Param{"risk_free"}};
    // Takes the same returns and risk_free arguments as RiskMetrics.compute but yields the single
    // figure from core::sharpe_ratio.
    static auto call(std::vector<double> returns, double risk_free) {
        return core::sharpe_ratio(returns, risk_free);
    }
};

struct PyMaxDrawdown {
    static constexpr const char* name = "py_max_drawdown";
    static constexpr const char* doc = "Maximum drawdown from a price series.";
    static constexpr std::array params = {Param{"prices"}};
    static double call(std::vector<double> prices) { return core::max_drawdown_of_prices(prices); }
};

// ---- Kelly sizing ----

struct PyKellyFraction {
    static constexpr const char* name = "py_kelly_fraction";
    static constexpr const char* doc =
        "Kelly criterion optimal fraction.\n\n"
        "Given `win_rate` and `payoff_ratio` (win/loss ratio *b*), computes:\n"
        "`f* = p - (1-p) / b` (full Kelly).";
    static constexpr std::array params = {Param{"win_rate"}, Param{"payoff_ratio"}};
    static auto call(double win_rate, double payoff_ratio) {
        // Unlike compute_position below, this result is returned as it comes, with no
        // value_or_raise step.
        return core::kelly_fraction_for_payoff(win_rate, payoff_ratio);
    }
};

struct PyKellyPosition {
    static constexpr const char* name = "py_kelly_position";
    static constexpr const char* doc =
        "Kelly criterion position sizing \xe2\x80\x94 returns a dict with position details.";
    static constexpr std::array params = {Param{"capital"}, Param{"price"},    Param{"win_rate"},
                                          Param{"avg_win"}, Param{"avg_loss"}, Param{"fraction"}};
    static binding::ResultDict call(double capital, double price, double win_rate, double avg_win,
                                    double avg_loss, double fraction) {
        static const binding::DictShape shape{"shares", "dollar_amount", "fraction", "risk_amount",
                                              "method"};
        // compute_position takes price last, while the Python signature has it second; keep that
        // mapping when reordering either list.
        const auto position = value_or_raise(core::KellyCriterion::compute_position(
            capital, win_rate, avg_win, avg_loss, fraction, price));
        // Chaining on the temporary uses the rvalue add overloads. The five values must follow the
        // shape's key order, shares first and method last, or they land under the wrong keys.
        return binding::ResultDict(shape)
            .add(position.shares)
            .add(position.dollar_amount)
            .add(position.fraction)
            .add(position.risk_amount)
            .add(position.method);
    }
};

// ---- Drawdown tracker ----

struct DrawdownUpdate {
    static constexpr const char* name = "update";
    static constexpr const char* doc =
        "Update the tracker with a new portfolio value.\n\n"
        "Raises `ValueError` if the drawdown limit is breached.";
    // The tracker is the instance, so value is the only Python argument and the signature line
    // reads update($self, value).
    static constexpr std::array params = {Param{"value"}};
    // The tracker records the drawdown before reporting a breach, so the state stays updated
    // when this raises.
    static auto call(core::DrawdownTracker& tracker, double value) { return tracker.update(value); }
};

struct DrawdownRecoveryNeeded {
    static constexpr const char* name = "recovery_needed";
    static constexpr const char* doc =
        "Recovery percentage needed to get back to the high-water mark.";
    static constexpr std::array<Param, 0> params{};
    // Takes the tracker by const reference, so calling it cannot change the tracker's state.
    static double call(const core::DrawdownTracker& tracker) { return tracker.recovery_needed(); }
};

struct DrawdownMaxProperty {
    static constexpr const char* name = "max_drawdown";
    static constexpr const char* doc = "Maximum observed drawdown as a positive fraction.";
    // A property declaration has get instead of call, and no params; properties sit in their own
    // List beside the methods on the class.
    static double get(const core::DrawdownTracker& tracker) { return tracker.max_drawdown(); }
};

struct DrawdownCurrentProperty {
    static constexpr const char* name = "current_drawdown";
    static constexpr const char* doc = "Current drawdown as a positive fraction (e.g. 0.15 = 15%).";
    static double get(const core::DrawdownTracker& tracker) { return tracker.current_drawdown(); }
};

struct DrawdownTrackerClass {
    using Core = core::DrawdownTracker;
    static constexpr const char* name = "DrawdownTracker";
    static constexpr const char* doc = "";
    static constexpr std::array params = {Param{"initial_value"}, Param{"limit"}};
    // Both constructor arguments are required and go straight to the tracker, with no check at
    // this layer.
    static Core construct(double initial_value, double limit) { return Core(initial_value, limit); }
    using methods = binding::List<DrawdownUpdate, DrawdownRecoveryNeeded>;
    using properties = binding::List<DrawdownMaxProperty, DrawdownCurrentProperty>;
};

// ---- Feature scalers ----

binding::Rows rows_of(core::Matrix matrix) {
    // Takes the matrix by value so its flat values can be moved into the Rows, together with the
    // row and column counts, without a copy.
    return {std::move(matrix.values), matrix.rows, matrix.cols};
}

core::Matrix matrix_or_raise(const std::vector<std::vector<double>>& data) {
    // Every scaler method converts its list of rows here first, so any failure matrix_from_rows
    // reports goes through value_or_raise before a scaler sees the data.
    return value_or_raise(core::matrix_from_rows(data));
}

// fit / transform / fit_transform, shared by both scalers.
template <class Scaler>
struct ScalerFit {
    static constexpr const char* name = "fit";
    static constexpr const char* doc = "Fit the scaler to 2-D data (list of rows).";
    static constexpr std::array params = {Param{"data"}};
    // The scaler is taken by non-const reference because fit changes it; whatever fit returns goes
    // back to Python as it is.
    static auto call(Scaler& scaler, std::vector<std::vector<double>> data) {
        return scaler.fit(matrix_or_raise(data));
    }
};

template <class Scaler>
struct ScalerTransform {
    static constexpr const char* name = "transform";
    static constexpr const char* doc = "Transform data using the fitted scaler.";
    static constexpr std::array params = {Param{"data"}};
    // Takes the scaler as const, so transform uses the fitted state without changing it; the
    // result is unwrapped and turned into Rows.
    static binding::Rows call(const Scaler& scaler, std::vector<std::vector<double>> data) {
        return rows_of(value_or_raise(scaler.transform(matrix_or_raise(data))));
    }
};

template <class Scaler>
struct ScalerFitTransform {
    static constexpr const char* name = "fit_transform";
    static constexpr const char* doc = "Fit and transform in one step.";
    static constexpr std::array params = {Param{"data"}};
    static binding::Rows call(Scaler& scaler, std::vector<std::vector<double>> data) {
        // Both steps run on one converted matrix inside the core's fit_transform, which avoids a
        // second conversion of the same rows.
        return rows_of(value_or_raise(scaler.fit_transform(matrix_or_raise(data))));
    }
};

// One set of method declarations, instantiated for each scaler's Core, gives both classes the same
// fit, transform and fit_transform.
template <class Scaler>
using ScalerMethods =
    binding::List<ScalerFit<Scaler>, ScalerTransform<Scaler>, ScalerFitTransform<Scaler>>;

struct MinMaxScalerClass {
    using Core = core::MinMaxScaler;
    static constexpr const char* name = "MinMaxScaler";
    static constexpr const char* doc = "";
    static constexpr std::array<Param, 0> params{};
    // MinMaxScaler() takes no arguments; all data arrives through the shared methods.
    static Core construct() { return Core(); }
    using methods = ScalerMethods<Core>;
};

struct StandardScalerClass {
    using Core = core::StandardScaler;
    static constexpr const char* name = "StandardScaler";
    static constexpr const char* doc = "";
    static constexpr std::array<Param, 0> params{};
    static Core construct() { return Core(); }
    using methods = ScalerMethods<Core>;
};

}  // namespace

std::span<const binding::Registration> core_surface() {
    // Four classes come first, then eleven functions. Methods and properties reach the module
    // through their classes, not through this table. The array is built at compile time and kept
    // in a static, so the returned span stays valid.
    static constexpr auto surface =
        binding::registrations<RiskMetricsClass, DrawdownTrackerClass, MinMaxScalerClass,
                               StandardScalerClass, PyKellyFraction, PyKellyPosition, PyRsi,
                               PyBollingerBands, PyVolatility, PyPortfolioReturns, PySharpeRatio,
                               PyMaxDrawdown, PyNormalize, PySoftmax, PySigmoid>();
    return surface;
}

}  // namespace tarmelix::py
