#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tarmelix::dl {

enum class OptimizerType : std::uint8_t { Adam, AdamW, SGD, RMSprop, AdaGrad };

// Each optimizer's name exactly as users write it, indexed by the enum.
inline constexpr std::array<std::string_view, 5> kOptimizerNames = {"Adam", "AdamW", "SGD",
                                                                    "RMSprop", "AdaGrad"};

constexpr std::string_view optimizer_name(OptimizerType type) {
    return kOptimizerNames[static_cast<std::size_t>(type)];
}

}  // namespace tarmelix::dl
