#pragma once

// Error kind of position sizing and drawdown control.
//
// FIXED TEXTS: the messages, representations and log events written here are compared byte for
// byte by callers and tests; do not reword them.

#include <string>

#include "tarmelix/common/error_kind.hpp"
#include "tarmelix/common/number_text.hpp"

namespace tarmelix::core {

enum class RiskErrorKind {
    InvalidParameter,       // a sizing parameter outside its domain
    DrawdownLimitBreached,  // the drawdown went past the configured limit
    NegativeValue,          // a value that must be positive was not
};

struct RiskError : common::ErrorWithKind<RiskErrorKind> {
    static RiskError invalid_parameter(const std::string& what) {
        return {{RiskErrorKind::InvalidParameter, "invalid parameter: " + what}};
    }
    static RiskError negative_value(const std::string& name) {
        return {{RiskErrorKind::NegativeValue, "negative value where positive required: " + name}};
    }
    static RiskError drawdown_limit_breached(double current, double limit) {
        return {{RiskErrorKind::DrawdownLimitBreached,
                 "drawdown limit breached: " + common::fixed_text(current, 4) + " > " +
                     common::fixed_text(limit, 4)}};
    }
};

}  // namespace tarmelix::core
