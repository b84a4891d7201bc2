#pragma once

// Error kind of position sizing and drawdown control.

#include <string>

#include "tarmelix/common/number_text.hpp"

namespace tarmelix::core {

struct RiskError {
    enum class Kind { InvalidParameter, DrawdownLimitBreached, NegativeValue };
    Kind kind;
    std::string text;      // InvalidParameter: the complaint; NegativeValue: the parameter name
    double current = 0.0;  // DrawdownLimitBreached only
    double limit = 0.0;    // DrawdownLimitBreached only

    static RiskError invalid_parameter(std::string text) {
        return {Kind::InvalidParameter, std::move(text)};
    }
    static RiskError negative_value(std::string name) {
        return {Kind::NegativeValue, std::move(name)};
    }
    static RiskError drawdown_limit_breached(double current, double limit) {
        return {Kind::DrawdownLimitBreached, {}, current, limit};
    }

    std::string message() const {
        switch (kind) {
            case Kind::InvalidParameter:
                return "invalid parameter: " + text;
            case Kind::NegativeValue:
                return "negative value where positive required: " + text;
            case Kind::DrawdownLimitBreached:
                break;
        }
        return "drawdown limit breached: " + common::fixed_text(current, 4) + " > " +
               common::fixed_text(limit, 4);
    }
};

}  // namespace tarmelix::core
