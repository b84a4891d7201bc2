#include "tarmelix/core/drawdown_tracker.hpp"

#include <cmath>

#include "tarmelix/core/numeric.hpp"

namespace tarmelix::core {

std::expected<void, RiskError> DrawdownTracker::update(double value) {
    if (value > peak_) {  // never true for NaN
        peak_ = value;
        current_drawdown_ = 0.0;
        limit_breached_ = false;
        return {};
    }
    // No guard for a peak at or below zero: the drawdown turns infinite or NaN, and a NaN
    // drawdown never exceeds the limit.
    const double dd = (peak_ - value) / peak_;
    current_drawdown_ = dd;
    if (dd > max_drawdown_) max_drawdown_ = dd;
    if (dd > limit_ && !limit_breached_) {
        limit_breached_ = true;
        return std::unexpected(RiskError::drawdown_limit_breached(dd, limit_));
    }
    return {};
}

double DrawdownTracker::recovery_needed() const {
    if (counts_as_zero(peak_) || current_drawdown_ < kZeroGuard) return 0.0;
    const double current = peak_ * (1.0 - current_drawdown_);
    return (peak_ - current) / current;
}

}  // namespace tarmelix::core
