// The number text: the shortest form reads back to the same double, never uses an exponent and
// has no shorter rendering that reads back; the fixed form is C's "%.Nf".

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_check.hpp"
#include "tarmelix/common/number_text.hpp"

namespace {

using tarmelix::common::fixed_text;
using tarmelix::common::kFixedTextRoom;
using tarmelix::common::shortest_text;
using tarmelix::common::write_fixed_text;

std::string non_finite(double value) {
    if (std::isnan(value)) return "NaN";
    return value > 0 ? "inf" : "-inf";
}

std::string printf_text(const char* format, int precision, double value) {
    const int length = std::snprintf(nullptr, 0, format, precision, value);
    std::string out(static_cast<std::size_t>(length), '\0');
    std::snprintf(out.data(), out.size() + 1, format, precision, value);
    return out;
}

bool same_double(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0 || (a == b && std::signbit(a) == std::signbit(b));
}

void check_shortest(double value) {
    const std::string text = shortest_text(value);
    if (!std::isfinite(value)) {
        FUZZ_EXPECT(text == non_finite(value), "non-finite value misspelled");
        return;
    }
    FUZZ_EXPECT(text.find_first_of("eE") == std::string::npos, "shortest text uses an exponent");
    FUZZ_EXPECT(!text.ends_with('.'), "shortest text ends with the point");
    FUZZ_EXPECT(same_double(std::strtod(text.c_str(), nullptr), value),
                "shortest text does not read back to the same double");

    const bool has_point = text.find('.') != std::string::npos;
    FUZZ_EXPECT(!has_point || !text.ends_with('0'), "shortest text has trailing zeros");

    // Significant digits: without leading zeros, and for an integer without the zeros that
    // only pad it to its magnitude. One digit fewer must not read back to the same double.
    std::string digits;
    for (char c : text)
        if (c >= '0' && c <= '9' && !(digits.empty() && c == '0')) digits.push_back(c);
    if (!has_point)
        while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    if (digits.size() > 1) {
        const int fewer = static_cast<int>(digits.size()) - 2;  // digits after the point
        const std::string shorter = printf_text("%.*e", fewer, value);
        FUZZ_EXPECT(!same_double(std::strtod(shorter.c_str(), nullptr), value),
                    "a shorter text reads back to the same double");
    }
}

void check_fixed(double value, int decimals) {
    const std::string text = fixed_text(value, decimals);
    const std::string expected =
        std::isfinite(value) ? printf_text("%.*f", decimals, value) : non_finite(value);
    FUZZ_EXPECT(text == expected, "fixed text differs from %.Nf");

    std::string buffer(kFixedTextRoom + static_cast<std::size_t>(decimals), '#');
    const std::size_t length = write_fixed_text(buffer.data(), buffer.size(), value, decimals);
    FUZZ_EXPECT(std::string_view(buffer.data(), length) == expected,
                "write_fixed_text differs from fixed_text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Each 9 bytes: a double's bits and a count of decimals.
    for (std::size_t at = 0; at + 9 <= size; at += 9) {
        double value;
        std::memcpy(&value, data + at, sizeof value);
        check_shortest(value);
        check_fixed(value, data[at + 8] % 41);
    }
    return 0;
}
