/*
 * Writes doubles as text: shortest_text rebuilds to_chars' shortest scientific digits in
 * positional form, write_fixed_text wraps fixed to_chars, and the message and string helpers build
 * on those two. Non-finite values get fixed spellings in both.
 */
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
    // The shortest digits come from the scientific form: in fixed form "shortest" counts every
    // character, so above 2^53 it would prefer the exact binary value (1e23 would read
    // 99999999999999991611392) over the shortest digits padded with zeros.
    char scientific[32];
    auto [end, ec] = std::to_chars(scientific, scientific + sizeof scientific, value,
                                   std::chars_format::scientific);
    const std::string_view text(scientific, static_cast<std::size_t>(end - scientific));
    const std::size_t e_at = text.find('e');
    const bool negative = text.front() == '-';

    std::string digits;
    // Takes the mantissa digits between any sign and the 'e', dropping the point: "-1.2345e+03"
    // gives "12345".
    for (char c : text.substr(negative ? 1 : 0, e_at - (negative ? 1 : 0)))
        if (c != '.') digits.push_back(c);
    int exponent = 0;
    const std::string_view exponent_text = text.substr(e_at + 1);
    // std::from_chars rejects a leading '+', so it is skipped; a '-' is parsed as part of the
    // exponent.
    std::from_chars(exponent_text.data() + (exponent_text.front() == '+' ? 1 : 0),
                    exponent_text.data() + exponent_text.size(), exponent);

    // digits[0] stands for 10^exponent; place the point after exponent + 1 digits.
    std::string out = negative ? "-" : "";
    const int integer_digits = exponent + 1;
    const int digit_count = static_cast<int>(digits.size());
    // 0.05 is "5e-02": exponent -2, integer_digits -1, giving "0." plus one zero plus "5".
    if (integer_digits <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-integer_digits), '0');
        out += digits;
    } else if (integer_digits >= digit_count) {
        out += digits;
        out.append(static_cast<std::size_t>(integer_digits - digit_count), '0');
    } else {
        out.append(digits, 0, static_cast<std::size_t>(integer_digits));
        out += '.';
        out.append(digits, static_cast<std::size_t>(integer_digits));
    }
    return out;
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

// setting_refusal("rate", "positive", -0.5) gives "rate must be positive, got -0.5".
std::string setting_refusal(std::string_view name, std::string_view rule, double value) {
    std::string text(name);
    text += " must be ";
    text += rule;
    text += ", got ";
    text += shortest_text(value);
    return text;
}

std::string fixed_text(double value, int decimals) {
    // Sized to the room write_fixed_text requires, so the widest finite value fits.
    std::vector<char> buffer(kFixedTextRoom + static_cast<std::size_t>(decimals));
    return std::string(buffer.data(),
                       write_fixed_text(buffer.data(), buffer.size(), value, decimals));
}

}  // namespace tarmelix::common
