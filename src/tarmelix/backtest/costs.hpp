#pragma once

// Trading costs of the backtester: what one fill pays in commission and how far the fill price
// moves away from the bar's price. Defined here so the engine's order path inlines them.

#include <cmath>

namespace tarmelix::backtest {

namespace detail {

// The smaller of two values, where a NaN `estimate` yields `bound` (a NaN bound yields the
// estimate); of two equal values, the estimate. This is the rule for every clamp of the cost
// models: C's fmin, written out so it compiles to a few instructions instead of a call.
inline double smaller_or_bound(double estimate, double bound) {
    if (estimate <= bound) return estimate;
    if (estimate > bound) return bound;
    return std::isnan(bound) ? estimate : bound;
}

// The larger of two values by the same rule (C's fmax).
inline double larger_or_bound(double estimate, double bound) {
    if (estimate >= bound) return estimate;
    if (estimate < bound) return bound;
    return std::isnan(bound) ? estimate : bound;
}

}  // namespace detail

struct CommissionModel {
    double per_unit = 0.0;  // paid per unit traded
    double minimum = 0.0;   // floor of the commission of one fill
    double rate = 0.0;      // fraction of the notional

    // Commission of one fill of `units` (taken by magnitude) at `fill_price`. A sum that is NaN
    // falls back to the minimum, so one bad price cannot poison the floor.
    double charge(double units, double fill_price) const {
        const double size = std::fabs(units);
        return detail::larger_or_bound(per_unit * size + size * fill_price * rate, minimum);
    }
};

struct SlippageModel {
    double spread_bps = 0.0;  // basis points of the price
    double impact = 0.0;      // fraction of the price, scaled by the position traded
    double cap = 0.0;         // largest slippage as a fraction of the price

    // Slippage per unit at `price` for an order whose impact is driven by `position` units
    // (the position held before the order; one full impact step per thousand units, at most
    // one). A NaN estimate gives the cap.
    double per_unit(double price, double position) const {
        const double impact_share = detail::smaller_or_bound(position / 1000.0, 1.0);
        const double estimate = spread_bps * price / 10000.0 + impact_share * impact * price;
        return detail::smaller_or_bound(estimate, cap * price);
    }
};

}  // namespace tarmelix::backtest
