/*
 * Checks the two double-to-text formatters against fixed expectations. shortest_text must give the
 * fewest digits that read back to the same double, written positionally with no exponent however
 * large or small the value, while fixed_text must match printf's %.*f. Both spell NaN as "NaN" and
 * infinities as "inf" and "-inf".
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "tarmelix/common/number_text.hpp"

namespace tarmelix::common {
namespace {

TEST(NumberText, ShortestRoundTripWithoutExponent) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {2.0, "2"},
        {0.2, "0.2"},
        {-0.5, "-0.5"},
        {1e-7, "0.0000001"},
        {1e21, "1000000000000000000000"},
        {1e23, "100000000000000000000000"},
        {6.460426342741633e16, "64604263427416330"},
        {123.456, "123.456"},
        {-0.0, "-0"},
        {0.1 + 0.2, "0.30000000000000004"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(shortest_text(c.value), c.text);
    // The largest double's 17 shortest digits, 17976931348623157, stand for that number times ten
    // to the 292nd, so 292 zeros follow them.
    EXPECT_EQ(shortest_text(std::numeric_limits<double>::max()),
              "17976931348623157" + std::string(292, '0'));
    EXPECT_EQ(shortest_text(5e-324), "0." + std::string(323, '0') + "5");
    EXPECT_EQ(shortest_text(1e300), "1" + std::string(300, '0'));
}

TEST(NumberText, FixedMatchesPrintf) {
    for (double value : {0.125, 0.375, 2.5, -0.001, 1234.56789, 1e300, 0.0, -0.0}) {
        for (int decimals : {0, 2, 4}) {
            char expected[512];
            // 512 bytes cover the longest case, 1e300 with four decimals: 301 digits, a point and
            // four more.
            std::snprintf(expected, sizeof expected, "%.*f", decimals, value);
            EXPECT_EQ(fixed_text(value, decimals), expected) << value << " " << decimals;
        }
    }
    EXPECT_EQ(fixed_text(std::numeric_limits<double>::quiet_NaN(), 2), "NaN");
    EXPECT_EQ(fixed_text(-std::numeric_limits<double>::infinity(), 4), "-inf");
}

}  // namespace
}  // namespace tarmelix::common
