#include "tarmelix/common/number_text.hpp"

#include <charconv>
#include <cmath>
#include <system_error>
#include <vector>

namespace tarmelix::common {
namespace {

const char* non_finite_text(double value) {
    if (std::isnan(value)) return "NaN";
    return value > 0 ? "inf" : "-inf";
}

}  // namespace

std::string shortest_text(double value) {
    if (!std::isfinite(value)) return non_finite_text(value);
    // Fixed notation of the largest double needs 309 digits plus sign and fraction.
    char buffer[400];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return std::string(buffer, end);
}

std::string fixed_text(double value, int decimals) {
    if (!std::isfinite(value)) return non_finite_text(value);
    std::vector<char> buffer(static_cast<std::size_t>(decimals) + 400);
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                   std::chars_format::fixed, decimals);
    return std::string(buffer.data(), end);
}

}  // namespace tarmelix::common
