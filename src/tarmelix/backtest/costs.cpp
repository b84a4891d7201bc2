#include "tarmelix/backtest/costs.hpp"

#include <cmath>

namespace tarmelix::backtest {

namespace {

// The smaller of two values, where a NaN `estimate` yields `bound` (a NaN bound yields the
// estimate). This is the rule for every clamp of the cost models.
double smaller_or_bound(double estimate, double bound) { return std::fmin(estimate, bound); }

double larger_or_bound(double estimate, double bound) { return std::fmax(estimate, bound); }

}  // namespace

double CommissionModel::charge(double units, double fill_price) const {
    const double size = std::fabs(units);
    return larger_or_bound(per_unit * size + size * fill_price * rate, minimum);
}

double SlippageModel::per_unit(double price, double position) const {
    const double impact_share = smaller_or_bound(position / 1000.0, 1.0);
    const double estimate = spread_bps * price / 10000.0 + impact_share * impact * price;
    return smaller_or_bound(estimate, cap * price);
}

}  // namespace tarmelix::backtest
