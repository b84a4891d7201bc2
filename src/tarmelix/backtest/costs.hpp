#pragma once

// Trading costs of the backtester: what one fill pays in commission and how far the fill price
// moves away from the bar's price.

namespace tarmelix::backtest {

struct CommissionModel {
    double per_unit = 0.0;  // paid per unit traded
    double minimum = 0.0;   // floor of the commission of one fill
    double rate = 0.0;      // fraction of the notional

    // Commission of one fill of `units` (taken by magnitude) at `fill_price`. A sum that is NaN
    // falls back to the minimum, so one bad price cannot poison the floor.
    double charge(double units, double fill_price) const;
};

struct SlippageModel {
    double spread_bps = 0.0;  // basis points of the price
    double impact = 0.0;      // fraction of the price, scaled by the position traded
    double cap = 0.0;         // largest slippage as a fraction of the price

    // Slippage per unit at `price` for an order whose impact is driven by `position` units
    // (the position held before the order; one full impact step per thousand units, at most
    // one). A NaN estimate gives the cap.
    double per_unit(double price, double position) const;
};

}  // namespace tarmelix::backtest
