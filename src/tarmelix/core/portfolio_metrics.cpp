// FIXED TEXTS: the messages, representations and log events written here are compared byte for
// byte by callers and tests; do not reword them.

#include "tarmelix/core/portfolio_metrics.hpp"

#include <bit>
#include <cmath>
#include <cstdint>

#include "tarmelix/core/numeric.hpp"
#include "tarmelix/core/quantile.hpp"
#include "tarmelix/core/stats.hpp"

namespace tarmelix::core {
namespace {

// Mean of the returns at or below the threshold (NaN never is), negated; -threshold when
// nothing lies there.
double tail_loss(std::span<const double> returns, double threshold) {
    double sum = 0.0;
    std::size_t count = 0;
    for (double r : returns) {
        if (r <= threshold) {
            sum += r;
            ++count;
        }
    }
    if (count == 0) return -threshold;
    return -(sum / static_cast<double>(count));
}

// r * r for a negative return, else +0.0 (NaN included), which leaves a sum as skipping the
// return would. Masked rather than branched: the sign of a return is a coin flip, and a
// mispredicted branch per element made this the slowest loop of the metrics.
double square_if_negative(double r) {
    const std::uint64_t keep = -static_cast<std::uint64_t>(r < 0.0);
    return std::bit_cast<double>(std::bit_cast<std::uint64_t>(r * r) & keep);
}

// Running state of a compounded equity curve that starts at 1.0, so a loss in the first
// period counts. The drawdown from a peak is (peak - equity) / peak, computed after every
// period. Rounding is monotonic, so while the peak holds (it is always >= 1), the largest of
// those drawdowns is the one at the lowest equity: the division is done once per peak, at the
// trough, with the same result as doing it every period.
class DrawdownState {
  public:
    void apply(double r) {
        equity_ *= 1.0 + r;
        if (equity_ > peak_) {
            close_peak();
            peak_ = equity_;
            trough_ = equity_;
        } else if (equity_ < trough_) {
            trough_ = equity_;
        }
    }

    // Once a NaN return enters, the equity stays NaN and every later fall is unknown: the
    // result is NaN rather than the largest drawdown seen before it, which would read as a
    // valid figure for a curve that may have halved afterwards.
    double max_drawdown() {
        if (std::isnan(equity_)) return equity_;
        close_peak();
        return max_dd_;
    }

  private:
    void close_peak() {
        const double dd = (peak_ - trough_) / peak_;
        if (dd > max_dd_) max_dd_ = dd;
    }

    double equity_ = 1.0;
    double peak_ = 1.0;
    double trough_ = 1.0;
    double max_dd_ = 0.0;
};

}  // namespace

std::expected<RiskFigures, MathError> daily_risk_figures(std::span<const double> returns,
                                                         double risk_free) {
    const auto m =
        PortfolioMetrics::compute(returns, kDailyPeriodsPerYear, risk_free, kRiskConfidence);
    if (!m) return std::unexpected(m.error());
    return RiskFigures{m->sharpe,         m->sortino, m->max_drawdown, m->annualized_return,
                       m->annualized_vol, m->var,     m->cvar,         m->calmar,
                       m->skewness,       m->kurtosis};
}

double PortfolioMetrics::max_drawdown(std::span<const double> returns) {
    DrawdownState state;
    for (double r : returns) state.apply(r);
    return state.max_drawdown();
}

std::expected<double, MathError> PortfolioMetrics::conditional_var(std::span<const double> returns,
                                                                   double confidence) {
    if (returns.empty()) return std::unexpected(MathError::insufficient_data(1, 0));
    auto threshold = Quantile::compute(returns, 1.0 - confidence);
    if (!threshold) return std::unexpected(threshold.error());
    return tail_loss(returns, *threshold);
}

std::expected<PortfolioMetricsRecord, MathError> PortfolioMetrics::compute(
    std::span<const double> returns, double periods_per_year, double risk_free, double confidence) {
    const std::size_t count = returns.size();
    if (count < 2) return std::unexpected(MathError::insufficient_data(2, count));
    const double n = static_cast<double>(count);
    const double sqrt_periods = std::sqrt(periods_per_year);

    double sum = 0.0;
    for (double r : returns) sum += r;
    const double mean = sum / n;

    double ss = 0.0;
    double downside_ss = 0.0;
    DrawdownState drawdown;
    for (double r : returns) {
        ss += (r - mean) * (r - mean);
        downside_ss += square_if_negative(r);
        drawdown.apply(r);
    }

    PortfolioMetricsRecord m{};
    m.annualized_return = mean * periods_per_year;
    m.annualized_vol = std::sqrt(ss / (n - 1.0)) * sqrt_periods;
    const double excess = m.annualized_return - risk_free;
    m.sharpe = counts_as_zero(m.annualized_vol) ? 0.0 : excess / m.annualized_vol;
    // The downside divisor is the count of all returns, not of the negative ones.
    const double downside = sqrt_periods * std::sqrt(downside_ss / n);
    m.sortino = counts_as_zero(downside) ? 0.0 : excess / downside;
    m.max_drawdown = drawdown.max_drawdown();

    // The value at risk and the tail mean share one threshold.
    auto threshold = Quantile::compute(returns, 1.0 - confidence);
    if (!threshold) return std::unexpected(threshold.error());
    m.var = -*threshold;
    m.cvar = tail_loss(returns, *threshold);

    m.calmar = counts_as_zero(m.max_drawdown) ? 0.0 : m.annualized_return / m.max_drawdown;

    auto shape = stats::shape(returns, mean);
    if (!shape) return std::unexpected(shape.error());
    m.skewness = shape->skewness;
    m.kurtosis = shape->excess_kurtosis;
    return m;
}

std::expected<double, ArgumentError> sharpe_ratio(std::span<const double> returns,
                                                  double risk_free) {
    const std::size_t count = returns.size();
    if (count < 2) return std::unexpected(ArgumentError::refused("need at least 2 returns"));
    const double n = static_cast<double>(count);
    double sum = 0.0;
    for (double r : returns) sum += r;
    const double mean = sum / n;
    double ss = 0.0;
    for (double r : returns) ss += (r - mean) * (r - mean);
    const double sd = std::sqrt(ss / (n - 1.0));
    if (sd < kZeroGuard) return 0.0;  // a deviation is never negative
    return (mean - risk_free) / sd;
}

double max_drawdown_of_prices(std::span<const double> prices) {
    DrawdownState state;
    if (prices.size() < 2) return 0.0;
    for (std::size_t i = 1; i < prices.size(); ++i)
        state.apply(guarded_simple_return(prices[i - 1], prices[i]));
    return state.max_drawdown();
}

}  // namespace tarmelix::core
