#pragma once

#include <cstdint>
#include <string_view>

namespace tarmelix::dl {

enum class OptimizerType : std::uint8_t { Adam, AdamW, SGD, RMSprop, AdaGrad };

// The optimizer's name exactly as users write it ("Adam", "AdamW", "SGD", ...).
constexpr std::string_view optimizer_name(OptimizerType type) {
    switch (type) {
        case OptimizerType::Adam:
            return "Adam";
        case OptimizerType::AdamW:
            return "AdamW";
        case OptimizerType::SGD:
            return "SGD";
        case OptimizerType::RMSprop:
            return "RMSprop";
        case OptimizerType::AdaGrad:
            return "AdaGrad";
    }
    return "Adam";  // unreachable for valid enumerators
}

}  // namespace tarmelix::dl
