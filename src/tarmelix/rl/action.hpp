#pragma once

// The four orders a trader can give the environment. The agent only ever chooses the first three.

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace tarmelix::rl {

enum class Action : std::uint8_t { Hold = 0, Buy = 1, Sell = 2, Close = 3 };

// Each action's name as log events show it, indexed by the enum.
inline constexpr std::array<std::string_view, 4> kActionDisplayNames = {"HOLD", "BUY", "SELL",
                                                                        "CLOSE"};

constexpr std::string_view action_display(Action action) {
    return kActionDisplayNames[static_cast<std::size_t>(action)];
}

// The action of a code in a learner's action space, which holds exactly the codes 0 to 3:
// anything else is a caller's mistake, not an order.
template <std::integral Code>
constexpr std::optional<Action> action_in_space(Code code) {
    if (std::cmp_less(code, 0) || std::cmp_greater(code, 3)) return std::nullopt;
    return static_cast<Action>(code);
}

// An order to the environment: any code of 3 or more is a Close, so callers cannot reach an
// undefined action.
constexpr Action action_from_code(std::uint64_t code) {
    return code >= 3 ? Action::Close : static_cast<Action>(code);
}

// An action the agent learns from: only Buy (1) and Sell (2) have codes of their own there;
// every other code, Close's included, is learned as Hold.
constexpr Action learned_action_from_code(std::uint64_t code) {
    return code == 1 || code == 2 ? static_cast<Action>(code) : Action::Hold;
}

}  // namespace tarmelix::rl
