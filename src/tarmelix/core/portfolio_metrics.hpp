#pragma once

// Risk metrics of a series of periodic simple returns.

#include <array>
#include <expected>
#include <span>

#include "tarmelix/core/argument_error.hpp"
#include "tarmelix/core/errors.hpp"

namespace tarmelix::core {

struct PortfolioMetricsRecord {
    double annualized_return;
    double annualized_vol;
    double sharpe;
    double sortino;
    double max_drawdown;
    double var;
    double cvar;
    double calmar;
    double skewness;
    double kurtosis;
};

// The risk figures as the Python surfaces present them: daily returns (252 a year), value at
// risk at 95 %, the ten figures in this order under these names (fixed texts: result keys).
inline constexpr std::array<const char*, 10> kRiskFigureNames = {
    "sharpe", "sortino", "max_dd", "annualized_return", "annualized_vol",
    "var",    "cvar",    "calmar", "skewness",          "kurtosis"};
inline constexpr double kDailyPeriodsPerYear = 252.0;
inline constexpr double kRiskConfidence = 0.95;
using RiskFigures = std::array<double, kRiskFigureNames.size()>;

// The figures of daily `returns`, in kRiskFigureNames' order.
std::expected<RiskFigures, MathError> daily_risk_figures(std::span<const double> returns,
                                                         double risk_free);

struct PortfolioMetrics {
    // All ten metrics; needs four returns (skewness needs three, excess kurtosis four).
    static std::expected<PortfolioMetricsRecord, MathError> compute(std::span<const double> returns,
                                                                    double periods_per_year,
                                                                    double risk_free,
                                                                    double confidence);

    // Largest peak-to-trough fall of the equity curve compounded from 1.0. The starting 1.0 is
    // part of the curve, so a loss in the very first period counts.
    static double max_drawdown(std::span<const double> returns);

    // Negated mean of the returns at or below the (1 - confidence) quantile.
    static std::expected<double, MathError> conditional_var(std::span<const double> returns,
                                                            double confidence);
};

// Per-period Sharpe ratio (mean - risk_free) / sample deviation, without annualisation.
std::expected<double, ArgumentError> sharpe_ratio(std::span<const double> returns,
                                                  double risk_free);

// Maximum drawdown of a price series, measured from the first price.
double max_drawdown_of_prices(std::span<const double> prices);

}  // namespace tarmelix::core
