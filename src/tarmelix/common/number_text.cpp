#include "tarmelix/common/number_text.hpp"

#include <charconv>
#include <cmath>
#include <string_view>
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

std::size_t write_fixed_text(char* out, std::size_t capacity, double value, int decimals) {
    if (!std::isfinite(value)) {
        const std::string_view text = non_finite_text(value);
        text.copy(out, capacity);
        return text.size();
    }
    auto [end, ec] = std::to_chars(out, out + capacity, value, std::chars_format::fixed, decimals);
    return static_cast<std::size_t>(end - out);
}

std::string fixed_text(double value, int decimals) {
    std::vector<char> buffer(kFixedTextRoom + static_cast<std::size_t>(decimals));
    return std::string(buffer.data(),
                       write_fixed_text(buffer.data(), buffer.size(), value, decimals));
}

}  // namespace tarmelix::common
