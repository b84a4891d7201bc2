#pragma once

// Running drawdown monitor that reports once when a drawdown limit is crossed.

#include <expected>

#include "tarmelix/core/risk_error.hpp"

namespace tarmelix::core {

class DrawdownTracker {
  public:
    DrawdownTracker(double initial_value, double limit) : peak_(initial_value), limit_(limit) {}

    // Records a new portfolio value. The first value whose drawdown exceeds the limit returns
    // DrawdownLimitBreached; the drawdowns it records stay in effect all the same. Further
    // falls are recorded silently until a new high re-arms the report.
    std::expected<void, RiskError> update(double value);

    // Gain (as a fraction) needed from the current value back to the peak.
    double recovery_needed() const;

    double peak() const { return peak_; }
    double limit() const { return limit_; }
    double current_drawdown() const { return current_drawdown_; }
    double max_drawdown() const { return max_drawdown_; }
    bool limit_breached() const { return limit_breached_; }

  private:
    double peak_;
    double limit_;
    double current_drawdown_ = 0.0;
    double max_drawdown_ = 0.0;
    bool limit_breached_ = false;
};

}  // namespace tarmelix::core
